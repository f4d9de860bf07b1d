#' @include plot-parts.R predict.R
NULL

#' Plot a family of trees in ROC space
#'
#' Each tree of the family is a point at its false alarm rate (1 -
#' specificity) and hit rate (sensitivity), labelled by its number; the
#' trees are joined in order, from the most specific to the most sensitive,
#' and the best tree for the family's goal is ringed. When there are more
#' trees than labels fit, the best tree, the two ends and an evenly spread
#' set are labelled, and the key says that the unlabelled points are the
#' trees in between, in order along the line. Other classifiers can
#' be set beside them (`others`), and the chance diagonal is dashed. The key
#' lists the trees' figures and the best tree in words.
#'
#' With `newdata` each tree is scored on those cases as well ([scoreTree()])
#' and drawn as a hollow point joined to its training point.
#'
#' @param x An `fftrees` object: a list with `trees` (scored `fftree`s),
#'   `stats` (one row per tree with at least `sens` and `spec`), `best` (the
#'   index of the best tree) and `goal` (the goal's name).
#' @param newdata A data frame with the response and the cues' variables, to
#'   score the trees on.
#' @param others Other classifiers' figures: a named list of named vectors or
#'   one-row data frames with `sens` and `spec` (such as [classStats()]
#'   returns), or a data frame with columns `sens` and `spec` and the names in
#'   a column `model` or in its row names.
#' @param main A title; by default the response, its positive class and the
#'   number of trees.
#' @param greyscale Draw in greys only.
#' @param cex The size of the text, relative to the default.
#' @param col Two colours: the trees' and the other classifiers' (or a
#'   palette function that gives them).
#' @param ... Unused.
#' @return `x`, invisibly. The ROC panel's coordinates are left current
#'   (false alarm rate on x, hit rate on y, both 0 to 1), so that
#'   [graphics::points()], [graphics::abline()] and the like draw in it.
#' @examples
#' fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3)
#' plot(fam)
#' # a logistic regression on the same cases, scored on new ones
#' logit <- glm(type ~ ., family = binomial, data = MASS::Pima.tr)
#' p <- predict(logit, MASS::Pima.te, type = "response") > 0.5
#' glm <- classStats(MASS::Pima.te$type, ifelse(p, "Yes", "No"), positive = "Yes")
#' plot(fam, newdata = MASS::Pima.te, others = list(glm = glm))
#' # the plot's coordinates are the ROC panel's
#' points(1 - glm$spec, glm$sens, pch = 4, cex = 2)
#' abline(h = 0.8, lty = 3)
#' @export
plot.fftrees <- function(x, newdata = NULL, others = NULL, main = NULL, greyscale = FALSE,
                         cex = 1, col = NULL, ...) {
  checkDots(..., fun = "plot")
  checkFamily(x)
  checkPlotFlag(greyscale, "greyscale")
  cex <- checkCex(cex)
  checkMain(main)
  cols <- classColours(col, greyscale)
  other <- readOthers(others)
  stats <- x$stats
  n <- length(x$trees)
  newStats <- if (!is.null(newdata)) {
    checkNewdata(newdata)
    do.call(rbind, lapply(x$trees, function(t) treeStatistics(scoreTree(t, newdata))))
  }
  crit <- x$trees[[1L]]@criterion
  goal <- if (is.character(x$goal) && length(x$goal) == 1L) x$goal else "goal"
  if (is.null(main)) {
    main <- sprintf("%d tree%s for '%s' (positive: %s), best by %s", n,
                    if (n == 1) "" else "s", crit@name, crit@positive, goal)
  }

  old <- graphics::par(c("mar", "xpd", "plt"))
  on.exit(graphics::par(old))
  page <- rocPage(main, cex)
  xs <- 1 - stats$spec
  ys <- stats$sens
  treeCol <- cols[1L]
  if (!is.null(newStats)) {
    xn <- 1 - newStats$spec
    yn <- newStats$sens
    graphics::segments(xs, ys, xn, yn, col = treeCol)
    graphics::points(xn, yn, pch = 21, bg = "white", col = treeCol, lwd = 1.5, cex = 1.1)
  }
  graphics::lines(xs, ys, col = treeCol)
  graphics::points(xs, ys, pch = 21, bg = treeCol, col = "grey20", cex = 1.2)
  best <- x$best
  graphics::points(xs[best], ys[best], pch = 1, cex = 2.6, lwd = 2, col = "black")
  px <- c(xs, if (nrow(other)) 1 - other$spec)
  py <- c(ys, if (nrow(other)) other$sens)
  if (nrow(other)) {
    graphics::points(1 - other$spec, other$sens, pch = 24, bg = cols[2L], col = "grey20",
                     cex = 1.3)
  }
  sizes <- c(ifelse(seq_len(n) == best, 0.3, 0.12), rep(0.14, nrow(other)))
  avoid <- if (!is.null(newStats)) list(x = xn, y = yn, size = 0.1)
  # the best tree, the two ends and the other classifiers always; of the
  # rest, as many as fit beside their points without covering anything,
  # spread along the line, and no more than the key lists legibly
  otherAt <- n + seq_len(nrow(other))
  order <- c(best, otherAt, setdiff(spreadOrder(n), best))
  boxes <- placeLabels(px, py, c(as.character(seq_len(n)), other$name), cex = 0.8 * cex,
                       size = sizes, avoid = avoid, order = order, skip = TRUE,
                       required = seq_along(px) %in% c(best, 1L, n, otherAt),
                       most = 16L + nrow(other))
  labelled <- which(!is.na(boxes[seq_len(n), 1L]))
  everyOne <- length(labelled) == n || all(!is.finite(xs[-labelled]) | !is.finite(ys[-labelled]))

  keyPanel(page$key)
  figure <- function(s, i) sprintf("sens %s, spec %s", fmt2(s$sens[i]), fmt2(s$spec[i]))
  listed <- if (everyOne) seq_len(n) else labelled
  lines <- vapply(listed, function(i) {
    s <- sprintf("%d. %s", i, figure(stats, i))
    if (!is.null(newStats)) {
      s <- sprintf("%s; new %s, %s", s, fmt2(newStats$sens[i]), fmt2(newStats$spec[i]))
    }
    if (i == best) s <- sprintf("%s: best", s)
    s
  }, "")
  below <- keyLines(lines, cex, top = 1, bottom = 0.5, fonts = ifelse(listed == best, 2, 1))
  words <- c(sprintf("Tree %d:", best), treeSentences(x$trees[[best]]))
  below <- keyLines(words, cex, top = below - inchesToY(0.12), bottom = 0.2)
  notes <- c("ringed: best tree",
             if (!everyOne) {
               sprintf("unlabelled: the other %d trees, numbered in order along the line",
                       n - length(labelled))
             },
             if (nrow(other)) "triangles: other classifiers",
             if (!is.null(newStats)) "filled: training cases, hollow: new cases",
             "dashed line: chance")
  keyLines(notes, cex, top = below - inchesToY(0.12), bottom = 0)
  on.exit()
  rocBack(page, old$xpd)
  invisible(x)
}

checkFamily <- function(x) {
  ok <- is.list(x) && is.list(x$trees) && length(x$trees) > 0L &&
    all(vapply(x$trees, methods::is, logical(1), "fftree")) && is.data.frame(x$stats) &&
    all(c("sens", "spec") %in% names(x$stats)) && nrow(x$stats) == length(x$trees) &&
    is.numeric(x$best) && length(x$best) == 1L && x$best %in% seq_along(x$trees)
  if (!ok) {
    stop("'x' must be a family of trees: 'trees', a 'stats' row per tree and a 'best' tree",
         call. = FALSE)
  }
}

# Other classifiers as a data frame of name, sens and spec.
readOthers <- function(others) {
  none <- data.frame(name = character(), sens = numeric(), spec = numeric())
  if (is.null(others) || (is.list(others) && !is.data.frame(others) && !length(others))) {
    return(none)
  }
  if (is.data.frame(others)) {
    names <- if (!is.null(others$model)) as.character(others$model) else rownames(others)
    others <- stats::setNames(lapply(seq_len(nrow(others)), function(i) others[i, , drop = FALSE]),
                              names)
  }
  if (!is.list(others) || is.data.frame(others) || is.null(names(others)) ||
      anyNA(names(others)) || any(!nzchar(names(others)))) {
    stop("'others' must be a named list of classifiers' figures, or a data frame of them",
         call. = FALSE)
  }
  rows <- lapply(names(others), function(name) {
    f <- readFigures(others[[name]], sprintf("others$%s", name))
    data.frame(name = name, sens = f[["sens"]], spec = f[["spec"]])
  })
  do.call(rbind, c(list(none), rows))
}
