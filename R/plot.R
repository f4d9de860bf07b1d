#' @include show.R
NULL

#' Plot a fast-and-frugal tree
#'
#' Draws the cues from top to bottom, each with its exit and the cases it
#' took, the cases no cue took, and the totals of the tree.
#'
#' @param x An `fftree`.
#' @param main A title; by default the response and the number of cases.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' plot(growTree(type ~ ., MASS::Pima.tr))
#' @export
plot.fftree <- function(x, main = NULL, ...) {
  crit <- x@criterion
  cues <- x@vostcues
  L <- length(cues)
  y <- crit@result
  if (is.null(main)) {
    main <- sprintf("%s: %d cases (%d %s, %d %s)", crit@name, length(y), sum(y %in% TRUE),
                    crit@positive, sum(y %in% FALSE), crit@negative)
  }
  old <- graphics::par(mar = c(1, 1, 3, 1))
  on.exit(graphics::par(old))
  rows <- L + 2
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, rows))
  graphics::title(main)
  cex <- min(1, 9 / rows)
  boxH <- 0.32
  box <- function(cx, cy, w, label, fill, border = "grey30") {
    graphics::rect(cx - w / 2, cy - boxH, cx + w / 2, cy + boxH, col = fill, border = border)
    graphics::text(cx, cy, label, cex = cex)
  }
  posFill <- "#f4c7a1"
  negFill <- "#b9d4ea"
  rowY <- function(i) rows - i
  exited <- tabulate(x@predictedBy, L)
  remaining <- length(y)
  for (i in seq_len(L)) {
    k <- cues[[i]]
    cy <- rowY(i)
    box(0.5, cy, 0.36, cueCondition(k), "grey95")
    right <- k@pred == 1
    ex <- if (right) 0.86 else 0.14
    counts <- if (right) {
      sprintf("%s\nhi %d  fa %d", crit@positive, x@resHi[i], x@resFa[i])
    } else {
      sprintf("%s\nmi %d  cr %d", crit@negative, x@resMi[i], x@resCr[i])
    }
    graphics::arrows(if (right) 0.68 else 0.32, cy, if (right) 0.74 else 0.26, cy,
                     length = 0.08)
    box(ex, cy, 0.24, counts, if (right) posFill else negFill)
    taken <- exited[i]
    remaining <- remaining - taken
    graphics::text(if (right) 0.71 else 0.29, cy + boxH + 0.05, sprintf("%d", taken),
                   cex = cex * 0.8, col = "grey30")
    graphics::arrows(0.5, cy - boxH, 0.5, rowY(i + 1) + boxH, length = 0.08)
    graphics::text(0.52, (cy + rowY(i + 1)) / 2, sprintf("else: %d", remaining), adj = 0,
                   cex = cex * 0.8, col = "grey30")
  }
  dflt <- defaultPred(cues)
  label <- if (dflt == 1) {
    sprintf("%s %s\nhi %d  fa %d", if (L) "otherwise" else "always", crit@positive,
            x@restHi, x@restFa)
  } else {
    sprintf("otherwise %s\nmi %d  cr %d", crit@negative, x@restMi, x@restCr)
  }
  box(0.5, rowY(L + 1), 0.36, label, if (dflt == 1) posFill else negFill)
  s <- treeStatistics(x)
  graphics::text(0.5, 0.35, sprintf(
    "hi %d  fa %d  mi %d  cr %d   |   sens %.2f  spec %.2f  bacc %.2f  acc %.2f  mcu %.2f",
    s$hi, s$fa, s$mi, s$cr, s$sens, s$spec, s$bacc, s$acc, s$mcu), cex = cex * 0.9)
  invisible(x)
}
