#' @include plot-parts.R grow.R predict.R
NULL

#' Plot the accuracy of every predictor's best single cue
#'
#' For each predictor, the best cue on it alone is grown for `goal`
#' (`growTree(response ~ predictor, data, maxCues = 1, goal = goal, ...)`): a
#' tree of one cue, whose other cases get the other class. Each cue is a
#' point in ROC space, its false alarm rate (1 - specificity) against its
#' hit rate (sensitivity), coloured by its exit class; the chance diagonal
#' is dashed. Every cue is numbered by its rank for the goal (as long as the
#' numbers fit beside their points; the key says how many do not). The
#' `top` best are written out in the key beside the plot with their figures,
#' the other numbered ones with their test and exit. Predictors on which no cue beats always predicting
#' one class are left out.
#'
#' With `newdata` each cue is scored on those cases as well ([scoreTree()])
#' and drawn as a hollow point joined to its training point.
#'
#' @param formula `response ~ predictors`, as for [growTree()].
#' @param data A data frame.
#' @param newdata A data frame with the response and the predictors, to score
#'   the cues on.
#' @param goal The goal the cues are grown for and ranked by: `"bacc"`,
#'   `"acc"`, `"wacc"` or `"cost"` (ranked lowest first).
#' @param top How many of the best cues to write out in the key with their
#'   figures (the goal, and on `newdata`); the others are written with their
#'   test and exit only.
#' @param main A title; by default the response and its positive class.
#' @param greyscale Draw in greys only.
#' @param cex The size of the text, relative to the default.
#' @param col The colours of the negative and the positive class (two
#'   colours or a palette function); see [plot.fftree()].
#' @param ... Passed to [growTree()]: e.g. `sens.w`, `cost`, `positive`,
#'   `minExit`.
#' @return Invisibly, a data frame with one row per cue, best first:
#'   `variable`, `cue` (the cue in words), `exit` (its class), `pred` (1 for
#'   the positive class, 0 for the negative), `hi`, `fa`,
#'   `mi`, `cr`, `sens`, `spec`, `bacc`, `acc`, `wacc`, `cost`, and with
#'   `newdata` `sens.new`, `spec.new`, `bacc.new`, `acc.new`, `wacc.new`,
#'   `cost.new`. The ROC panel's coordinates are left current, as after
#'   [plot.fftrees()].
#' @examples
#' cues <- plotCues(type ~ ., MASS::Pima.tr, newdata = MASS::Pima.te)
#' cues[, c("cue", "sens", "spec", "bacc", "bacc.new")]
#' @export
plotCues <- function(formula, data, newdata = NULL, goal = c("bacc", "acc", "wacc", "cost"),
                     top = 5, main = NULL, greyscale = FALSE, cex = 1, col = NULL, ...) {
  goal <- matchChoice(goal, c("bacc", "acc", "wacc", "cost"), "goal")
  if (!is.numeric(top) || length(top) != 1L || is.na(top) || top < 0 || top != round(top)) {
    stop("'top' must be a whole number of at least 0", call. = FALSE)
  }
  checkPlotFlag(greyscale, "greyscale")
  cex <- checkCex(cex)
  checkMain(main)
  cols <- classColours(col, greyscale)
  checkDataFrame(data)
  if ("maxCues" %in% ...names()) {
    stop("'maxCues' cannot be set: plotCues() grows trees of one cue", call. = FALSE)
  }
  # the other arguments in `...` go to growTree()
  grown <- setdiff(names(formals(growTree)), c(names(formals(plotCues)), "maxCues"))
  checkDots(..., fun = "plotCues", known = c(setdiff(names(formals(plotCues)), "..."), grown),
            allowed = grown)
  if (!is.null(newdata)) checkNewdata(newdata)
  vars <- formulaVariables(formula, data)
  crit <- growingCriterion(data[[vars$response]], list(...)$positive, vars$response)$crit
  table <- cueTable(vars, data, newdata, goal, ...)
  if (is.null(main)) {
    main <- sprintf("Best single cues for '%s' (positive: %s), by %s", crit@name,
                    crit@positive, goal)
  }

  old <- graphics::par(c("mar", "xpd", "plt"))
  on.exit(graphics::par(old))
  page <- rocPage(main, cex)
  n <- nrow(table)
  shown <- seq_len(min(top, n))
  numbered <- integer()
  if (n) {
    fill <- cols[ifelse(table$pred == 1, 2L, 1L)]
    x <- 1 - table$spec
    y <- table$sens
    if (!is.null(newdata)) {
      xn <- 1 - table$spec.new
      yn <- table$sens.new
      graphics::segments(x, y, xn, yn, col = fill)
      graphics::points(xn, yn, pch = 21, bg = "white", col = fill, lwd = 1.5, cex = 1.1)
    }
    graphics::points(x, y, pch = 21, bg = fill, col = "grey20", cex = 1.2)
    # every cue gets its rank, best first, as long as the numbers fit; they
    # keep off every point, the new ones too
    avoid <- if (!is.null(newdata)) list(x = xn, y = yn, size = 0.12)
    boxes <- placeLabels(x, y, as.character(seq_len(n)), cex = 0.8 * cex, avoid = avoid,
                         skip = TRUE)
    numbered <- which(!is.na(boxes[, 1L]))
  }

  keyPanel(page$key)
  lines <- if (n) {
    figure <- table[[goal]][shown]
    s <- sprintf("%d. %s (exit %s): %s %s", shown, table$cue[shown], table$exit[shown], goal,
                 fmt2(figure))
    if (!is.null(newdata)) s <- sprintf("%s (new %s)", s, fmt2(table[[paste0(goal, ".new")]][shown]))
    s
  } else {
    "No predictor gives a cue that beats predicting one class."
  }
  # the other numbered cues with their test and exit, without figures: one
  # to a line while there is room, two when there are many
  rest <- setdiff(numbered, shown)
  if (length(rest)) {
    words <- sprintf("%d. %s (exit %s)", rest, table$cue[rest], table$exit[rest])
    groups <- split(words, (seq_along(words) - 1L) %/% (if (length(words) > 10L) 2L else 1L))
    lines <- c(lines, vapply(unname(groups), paste, "", collapse = ";  "))
  }
  below <- keyLines(lines, cex, top = 1, bottom = 0.35)
  marks <- function(i, x, y) {
    graphics::points(x, y, pch = 21, bg = cols[3L - i], col = "grey20", cex = 1.1)
  }
  below <- keyLines(sprintf("cue exits with %s", c(crit@positive, crit@negative)), cex,
                    top = below - inchesToY(0.15), bottom = 0.1, marks = marks)
  unnumbered <- n - length(numbered) - sum(!is.finite(table$sens) | !is.finite(table$spec))
  notes <- c(if (unnumbered > 0) {
    sprintf("%d more cue%s, too close to number: see the returned table", unnumbered,
            if (unnumbered == 1) "" else "s")
  }, if (!is.null(newdata)) "filled: training cases, hollow: new cases", "dashed line: chance")
  keyLines(notes, cex, top = below, bottom = 0)
  on.exit()
  rocBack(page, old$xpd)
  invisible(table)
}

# One row per predictor that gives a cue, best first.
cueTable <- function(vars, data, newdata, goal, ...) {
  rows <- lapply(vars$predictors, function(p) {
    f <- stats::as.formula(call("~", as.name(vars$response), as.name(p)))
    tree <- growTree(f, data, maxCues = 1, goal = goal, ...)
    if (isConstantTree(tree@vostcues)) return(NULL)
    k <- tree@vostcues[[1L]]
    s <- treeStatistics(tree)
    row <- data.frame(variable = p, cue = cueCondition(k),
                      exit = className(tree@criterion, k@pred), pred = k@pred,
                      s[c("hi", "fa", "mi", "cr", "sens", "spec", "bacc", "acc", "wacc",
                          "cost")], stringsAsFactors = FALSE)
    if (!is.null(newdata)) {
      sn <- treeStatistics(scoreTree(tree, newdata))
      figures <- c("sens", "spec", "bacc", "acc", "wacc", "cost")
      row[paste0(figures, ".new")] <- sn[figures]
    }
    row
  })
  table <- do.call(rbind, rows[!vapply(rows, is.null, logical(1))])
  if (is.null(table)) {
    table <- data.frame(variable = character(), cue = character(), exit = character(),
                        pred = numeric(), hi = integer(), fa = integer(),
                        mi = integer(), cr = integer(), sens = numeric(), spec = numeric(),
                        bacc = numeric(), acc = numeric(), wacc = numeric(), cost = numeric())
    if (!is.null(newdata)) {
      table[paste0(c("sens", "spec", "bacc", "acc", "wacc", "cost"), ".new")] <- list(numeric())
    }
  }
  value <- table[[goal]]
  table <- table[order(if (goal == "cost") value else -value), , drop = FALSE]
  rownames(table) <- NULL
  table
}
