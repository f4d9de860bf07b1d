#' @include show.R plot-parts.R
NULL

#' Plot a fast-and-frugal tree
#'
#' Draws the cues from top to bottom, each with its exit beside it (the
#' negative class to the left, the positive to the right) and the default
#' exit at the bottom. Beside each exit an icon array shows the cases it
#' takes, one square per case (or per k cases on larger data, as the legend
#' says), coloured by their true class: in an exit of the positive class the
#' squares of the positive colour are its hits, the others its false alarms.
#' Below the tree a strip of bars shows the sensitivity, specificity and
#' balanced accuracy against chance (0.5, dashed) and against a `reference`
#' (a black mark, named in the key), and mcu, the mean number of cues used
#' per case, as a share of the tree's cues (a full bar: every case passes
#' every cue).
#'
#' With `newdata` the tree is scored on those cases as well
#' ([scoreTree()]): every exit shows the new cases' icons in a second column
#' and their counts, and the strip a second, lighter bar per figure.
#'
#' @param x An `fftree`.
#' @param newdata A data frame with the response and the cues' variables, to
#'   show the tree's figures on these cases beside the training ones.
#' @param what The parts to draw, one or more of `"tree"` (the cues and exits
#'   with their counts), `"icons"` (the icon arrays beside the exits) and
#'   `"performance"` (the strip of bars).
#' @param main A title; by default the response, its positive class and the
#'   number of cases.
#' @param labels Names of the negative and the positive class; by default the
#'   criterion's labels.
#' @param greyscale Draw in greys only.
#' @param reference Another classifier's figures to compare with: a named
#'   numeric vector or a one-row data frame with `sens` and `spec` (and
#'   optionally `bacc` and `mcu`), such as [classStats()] returns; or a list
#'   of one such, named by the classifier (`list(glm = classStats(...))`),
#'   which the key then names ("black mark: glm"), as `others` in
#'   [plot.fftrees()].
#' @param cex The size of the text, relative to the default; text that does
#'   not fit its box is wrapped or made smaller.
#' @param col The colours of the negative and the positive class: two
#'   colours, or a palette function such as [grDevices::hcl.colors()] that
#'   gives them. The default is Okabe and Ito's blue and orange, which differ
#'   in lightness.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- growTree(type ~ ., d)
#' plot(tree)
#' plot(tree, newdata = MASS::Pima.te, labels = c("healthy", "diabetes"))
#' logit <- glm(type ~ ., family = binomial, data = d)
#' glmStats <- classStats(d$type, ifelse(fitted(logit) > 0.5, "Yes", "No"), positive = "Yes")
#' plot(tree, what = c("tree", "performance"), greyscale = TRUE,
#'      reference = list(glm = glmStats))
#' @export
plot.fftree <- function(x, newdata = NULL, what = c("tree", "icons", "performance"),
                        main = NULL, labels = NULL, greyscale = FALSE, reference = NULL,
                        cex = 1, col = NULL, ...) {
  checkDots(..., fun = "plot")
  checkStatsOfCues(x)
  crit <- x@criterion
  if (missing(what)) what <- c("tree", "icons", "performance")
  if (!is.character(what) || !length(what) || anyNA(what)) {
    stop("'what' must be one or more of \"tree\", \"icons\", \"performance\"", call. = FALSE)
  }
  parts <- c("tree", "icons", "performance")
  at <- pmatch(what, parts, duplicates.ok = TRUE)
  if (anyNA(at)) {
    stop(sprintf("'what' should be one of \"tree\", \"icons\", \"performance\" (or several), not %s",
                 paste0('"', what[is.na(at)], '"', collapse = ", ")), call. = FALSE)
  }
  what <- unique(parts[at])
  if (is.null(labels)) labels <- c(crit@negative, crit@positive)
  checkLabels(labels)
  checkPlotFlag(greyscale, "greyscale")
  cex <- checkCex(cex)
  checkMain(main)
  ref <- if (is.null(reference)) NULL else readReference(reference)
  cols <- classColours(col, greyscale)
  new <- if (is.null(newdata)) NULL else scoreTree(x, newdata)

  if (is.null(main)) main <- treeTitle(crit, labels, new)
  showTree <- any(c("tree", "icons") %in% what)
  showIcons <- "icons" %in% what
  showStrip <- "performance" %in% what

  old <- graphics::par(mar = c(0, 0, 0, 0), xpd = NA)
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")

  top <- 0.985
  fitText(main, 0.02, 0.98, top - 0.065, top, cex = 1.2 * cex, font = 2)
  top <- top - 0.075
  if (showTree) {
    stripTop <- if (showStrip) 0.2 else 0.02
    levels <- treeLevels(x, new)
    scale <- if (showIcons) treeIconScale(levels, top - 0.05, stripTop, !is.null(new)) else NULL
    drawLegend(labels, cols, scale, top - 0.045, top, cex, showIcons)
    drawTreeRows(levels, labels, cols, scale, top - 0.055, stripTop + 0.01, cex, !is.null(new))
  } else {
    stripTop <- top
  }
  if (showStrip) {
    drawStrip(x, new, ref, 0.015, stripTop, cex)
  }
  invisible(x)
}

# "'type' (positive: Yes): 200 cases, 68 positive", and the new cases.
treeTitle <- function(crit, labels, new) {
  count <- function(y) {
    unknown <- sum(is.na(y))
    sprintf("%d cases, %d positive%s", length(y), sum(y, na.rm = TRUE),
            if (unknown) sprintf(", %d unknown", unknown) else "")
  }
  s <- sprintf("'%s' (positive: %s): %s", crit@name, labels[2L], count(crit@result))
  if (!is.null(new)) s <- sprintf("%s; new data: %s", s, count(new@criterion@result))
  s
}

# One row per exit of the tree: the condition, the exit class and the
# counts among the training (and new) cases. A tree that always predicts one
# class is one row.
treeLevels <- function(tree, new) {
  cues <- tree@vostcues
  counts <- function(t) {
    if (is.null(t)) return(NULL)
    cbind(hi = c(t@resHi, t@restHi), fa = c(t@resFa, t@restFa),
          mi = c(t@resMi, t@restMi), cr = c(t@resCr, t@restCr))
  }
  train <- counts(tree)
  test <- counts(new)
  if (isConstantTree(cues)) {
    pred <- if (length(cues)) cues[[1L]]@pred else 1
    # the one row: the constant cue, or with no cue the residual cases
    row <- 1L
    return(list(list(text = "always", pred = pred, train = train[row, ],
                     test = if (!is.null(test)) test[row, ])))
  }
  L <- length(cues)
  out <- lapply(seq_len(L), function(i) {
    list(text = cueCondition(cues[[i]]), pred = cues[[i]]@pred, train = train[i, ],
         test = if (!is.null(test)) test[i, ])
  })
  c(out, list(list(text = "otherwise", pred = defaultPred(cues), train = train[L + 1L, ],
                   test = if (!is.null(test)) test[L + 1L, ])))
}

# Horizontal layout of a row, in user coordinates.
treeColumns <- function(icons) {
  if (icons) {
    list(negIcons = c(0.015, 0.18), negExit = c(0.19, 0.33), cue = c(0.36, 0.64),
         posExit = c(0.67, 0.81), posIcons = c(0.82, 0.985))
  } else {
    list(negExit = c(0.06, 0.28), cue = c(0.34, 0.66), posExit = c(0.72, 0.94))
  }
}

# Rows of at most 0.17 of the height, the block centred in its space.
rowGeometry <- function(rows, top, bottom) {
  h <- min((top - bottom) / rows, 0.17)
  first <- (top + bottom) / 2 + (rows - 1) * h / 2
  list(h = h, centre = first - (seq_len(rows) - 1) * h, box = 0.36 * h)
}

# One icon size and one k for every exit, so that exits compare by area.
treeIconScale <- function(levels, top, bottom, twoColumns) {
  g <- rowGeometry(length(levels), top, bottom)
  cols <- treeColumns(TRUE)
  w <- xToInches(diff(cols$posIcons))
  if (twoColumns) w <- (w - xToInches(0.01)) / 2
  h <- yToInches(2 * g$box)
  most <- max(vapply(levels, function(l) max(sum(l$train), sum(l$test)), numeric(1)), 1)
  iconScale(most, w, h)
}

# "1 square = 1 case", "1 square = 100,000 cases": whole numbers, never in
# scientific notation.
squareText <- function(k) {
  if (k == 1) return("1 square = 1 case")
  sprintf("1 square = %s cases", format(k, big.mark = ",", scientific = FALSE))
}

drawLegend <- function(labels, cols, scale, y0, y1, cex, icons) {
  size <- 0.8 * cex
  side <- 0.6 * graphics::strheight("M", cex = size)
  parts <- c(sprintf("positive (%s)", labels[2L]), sprintf("negative (%s)", labels[1L]))
  if (icons) {
    parts <- c(parts, squareText(scale$k))
  }
  # shrink the whole line until it fits
  repeat {
    gap <- graphics::strwidth("MM", cex = size)
    widths <- graphics::strwidth(parts, cex = size) + c(2, 2, 0)[seq_along(parts)] * side
    if (sum(widths) + gap * (length(parts) - 1) <= 0.94 || size < 0.35) break
    size <- size * 0.92
  }
  side <- 0.6 * graphics::strheight("M", cex = size)
  sy <- inchesToY(xToInches(side))
  x <- 0.5 - (sum(widths) + gap * (length(parts) - 1)) / 2
  y <- (y0 + y1) / 2
  fills <- c(cols[2L], cols[1L])
  for (i in seq_along(parts)) {
    tx <- x
    if (i <= 2L) {
      graphics::rect(x, y - sy / 2, x + side, y + sy / 2, col = fills[i], border = NA)
      tx <- x + 2 * side
    }
    putText(tx, y, parts[i], cex = size, adj = c(0, 0.5), col = "grey20")
    x <- x + widths[i] + gap
  }
}

drawTreeRows <- function(levels, labels, cols, scale, top, bottom, cex, twoColumns) {
  rows <- length(levels)
  icons <- !is.null(scale)
  geo <- rowGeometry(rows, top, bottom)
  cl <- treeColumns(icons)
  arrowLen <- min(0.08, 0.4 * yToInches(geo$h - 2 * geo$box))
  # one text size for all cue boxes and one for all exits: the largest that
  # fits every one of them
  cueW <- diff(cl$cue) - 0.02
  exitW <- diff(cl$posExit) - 0.012
  innerH <- 2 * geo$box - 0.008
  cueCex <- min(vapply(levels, function(lv) fitSize(lv$text, cueW, innerH, cex)$cex, 1), cex)
  exitCex <- min(vapply(levels, function(lv) {
    fitSize(exitText(lv, labels), exitW, innerH, 0.85 * cex)$cex
  }, 1))
  if (icons && twoColumns) {
    # column heads above the first exit on each side
    preds <- vapply(levels, function(lv) lv$pred, numeric(1))
    for (side in c("negIcons", "posIcons")) {
      first <- match(if (side == "posIcons") 1 else 0, preds)
      if (is.na(first)) next
      r <- cl[[side]]
      mid <- mean(r)
      hy <- geo$centre[first] + geo$box
      headY <- c(hy, hy + 0.035)
      size <- min(fitSize("training", mid - 0.005 - r[1L], 0.035, 0.7 * cex)$cex,
                  fitSize("new data", r[2L] - mid - 0.005, 0.035, 0.7 * cex)$cex)
      fitText("training", r[1L], mid - 0.005, headY[1L], headY[2L], cex = size, col = "grey30")
      fitText("new data", mid + 0.005, r[2L], headY[1L], headY[2L], cex = size, col = "grey30")
    }
  }
  for (i in seq_len(rows)) {
    lv <- levels[[i]]
    y <- geo$centre[i]
    b <- geo$box
    cue <- cl$cue
    last <- i == rows
    plain <- !(last && lv$text %in% c("otherwise", "always"))
    fill <- if (plain) "grey93" else "white"
    graphics::rect(cue[1L], y - b, cue[2L], y + b, col = fill, border = "grey30")
    fitText(lv$text, cue[1L] + 0.01, cue[2L] - 0.01, y - b + 0.004, y + b - 0.004,
            cex = if (plain) cueCex else cex, font = if (plain) 1 else 3)
    if (!last) {
      graphics::arrows(0.5, y - b, 0.5, geo$centre[i + 1L] + b, length = arrowLen,
                       col = "grey30")
    }
    positive <- lv$pred == 1
    ex <- if (positive) cl$posExit else cl$negExit
    classCol <- cols[if (positive) 2L else 1L]
    if (positive) {
      graphics::arrows(cue[2L], y, ex[1L], y, length = arrowLen, col = "grey30")
    } else {
      graphics::arrows(cue[1L], y, ex[2L], y, length = arrowLen, col = "grey30")
    }
    graphics::rect(ex[1L], y - b, ex[2L], y + b, col = tint(classCol, 0.65), border = classCol,
                   lwd = 1.5)
    fitText(exitText(lv, labels), ex[1L] + 0.006, ex[2L] - 0.006, y - b + 0.004,
            y + b - 0.004, cex = exitCex)
    if (icons) {
      area <- if (positive) cl$posIcons else cl$negIcons
      # correct cases first, in the exit's colour, then the wrong ones
      order <- if (positive) c(2L, 1L) else c(1L, 2L)
      trainCounts <- exitCases(lv$train, positive)
      w <- diff(area)
      if (twoColumns) w <- (w - 0.01) / 2
      drawIcons(area[1L], y + b, w, 2 * b, trainCounts, cols[order], scale$k, scale$side)
      if (twoColumns) {
        drawIcons(area[1L] + w + 0.01, y + b, w, 2 * b, exitCases(lv$test, positive),
                  cols[order], scale$k, scale$side)
        graphics::segments(area[1L] + w + 0.005, y - b, area[1L] + w + 0.005, y + b,
                           col = "grey70")
      }
    }
  }
}

# Cases an exit takes: the correct ones, then the wrong ones.
exitCases <- function(counts, positive) {
  if (positive) c(counts[["hi"]], counts[["fa"]]) else c(counts[["cr"]], counts[["mi"]])
}

exitText <- function(lv, labels) {
  positive <- lv$pred == 1
  words <- function(counts) {
    if (positive) sprintf("hi %d fa %d", counts[["hi"]], counts[["fa"]]) else
      sprintf("cr %d mi %d", counts[["cr"]], counts[["mi"]])
  }
  label <- labels[if (positive) 2L else 1L]
  if (is.null(lv$test)) return(paste(label, words(lv$train), sep = "\n"))
  sprintf("%s: %s\nnew: %s", label, words(lv$train), words(lv$test))
}

# The strip of bars below the tree: sens, spec, bacc and mcu, on the
# training and the new cases, against chance and the reference.
drawStrip <- function(tree, new, ref, bottom, top, cex) {
  s <- treeStatistics(tree)
  L <- if (isConstantTree(tree@vostcues)) 0L else length(tree@vostcues)
  sn <- if (!is.null(new)) treeStatistics(new)
  share <- function(m) ifelse(is.finite(m), if (L > 0) m / L else 0, NA_real_)
  figures <- list(
    list(name = "sensitivity", key = "sens", chance = 0.5),
    list(name = "specificity", key = "spec", chance = 0.5),
    list(name = "balanced accuracy", key = "bacc", chance = 0.5),
    list(name = "mcu", key = "mcu", chance = NA_real_)
  )
  fills <- c("grey55", "grey80")
  graphics::segments(0.02, top - 0.005, 0.98, top - 0.005, col = "grey80")
  legendH <- 0.035
  rowsTop <- top - 0.015
  gutter <- if (is.null(new)) 0.02 else 0.09
  panelW <- (0.98 - gutter) / 4
  titleH <- 0.04
  barsTop <- rowsTop - titleH
  barsBottom <- bottom + legendH + 0.012
  # bars of at most a quarter inch each, centred in the space left
  nb <- if (is.null(new)) 1 else 2
  h <- min((barsTop - 0.008 - barsBottom) / nb, inchesToY(0.25))
  mid <- (barsTop - 0.008 + barsBottom) / 2
  barsBottom <- mid - nb * h / 2
  barsTop <- mid + nb * h / 2 + 0.008
  if (!is.null(new)) {
    size <- min(vapply(c("training", "new data"), function(s) {
      fitSize(s, gutter - 0.023, h, 0.7 * cex)$cex
    }, 1))
    fitText("training", 0.015, gutter - 0.008, barsTop - 0.008 - h, barsTop - 0.008,
            cex = size, adj = 1)
    fitText("new data", 0.015, gutter - 0.008, barsBottom, barsBottom + h, cex = size, adj = 1)
  }
  valueW <- 0.045
  for (j in seq_along(figures)) {
    f <- figures[[j]]
    x0 <- gutter + (j - 1) * panelW + 0.012
    x1 <- gutter + j * panelW - 0.012
    value <- c(s[[f$key]], if (!is.null(sn)) sn[[f$key]])
    refValue <- if (!is.null(ref)) ref[[f$key]] else NA_real_
    if (f$key == "mcu") {
      shown <- share(value)
      refValue <- share(refValue)
      title <- sprintf("mcu (of %d cue%s)", L, if (L == 1) "" else "s")
    } else {
      shown <- value
      title <- f$name
    }
    fitText(title, x0, x1, barsTop + 0.004, barsTop + titleH, cex = 0.8 * cex)
    barsX1 <- x1 - valueW
    drawBars(shown, x0, barsX1, barsBottom, barsTop - 0.008, fills, chance = f$chance,
             reference = refValue)
    h <- (barsTop - 0.008 - barsBottom) / length(value)
    for (i in seq_along(value)) {
      top <- barsTop - 0.008 - (i - 1) * h
      fitText(fmt2(value[i]), barsX1 + 0.004, x1, top - h, top, cex = 0.8 * cex, adj = 0)
    }
  }
  key <- "dashed line: chance (0.5)"
  if (!is.null(ref)) {
    key <- sprintf("%s;  black mark: %s (sens %s, spec %s, bacc %s)", key, attr(ref, "name"),
                   fmt2(ref[["sens"]]), fmt2(ref[["spec"]]), fmt2(ref[["bacc"]]))
  }
  key <- sprintf("%s;  mcu: mean cues used, bar as a share of the tree's cues", key)
  fitText(key, 0.02, 0.98, bottom, bottom + legendH, cex = 0.7 * cex, col = "grey30")
}

# The reference's figures and, as attribute "name", what the key calls it:
# the name of a list of one classifier's figures, else "reference".
readReference <- function(reference) {
  named <- is.list(reference) && !is.data.frame(reference) && length(reference) == 1L &&
    !isTRUE(names(reference) %in% c("sens", "spec", "bacc", "mcu"))
  if (!named) return(structure(readFigures(reference, "reference"), name = "reference"))
  name <- names(reference)
  if (is.null(name) || is.na(name) || !nzchar(name)) {
    stop("'reference' as a list must name its classifier: list(glm = ...)", call. = FALSE)
  }
  structure(readFigures(reference[[1L]], sprintf("reference$%s", name)), name = name)
}

fmt2 <- function(v) ifelse(is.finite(v), formatC(v, format = "f", digits = 2), "NA")
