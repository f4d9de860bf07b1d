#' @include show.R
NULL

# Drawing helpers shared by the plots: colours, text that fits its box, icon
# arrays, bars against chance and a reference, and labels placed beside
# points without covering each other. Base graphics only.

# Text drawn through putText() is recorded while traceText() runs, as boxes
# in device coordinates (0 to 1), so that tests can check on any device,
# PDF included, that no text covers other text or leaves the page.
textTrace <- new.env(parent = emptyenv())
textTrace$on <- FALSE
textTrace$boxes <- list()

traceText <- function(expr) {
  textTrace$on <- TRUE
  textTrace$boxes <- list()
  on.exit(textTrace$on <- FALSE)
  force(expr)
  boxes <- textTrace$boxes
  if (!length(boxes)) return(data.frame(label = character(), x0 = numeric(), x1 = numeric(),
                                        y0 = numeric(), y1 = numeric()))
  do.call(rbind, boxes)
}

# Pairs of traced boxes that overlap by more than `slack` (device units).
textOverlaps <- function(boxes, slack = 0.001) {
  n <- nrow(boxes)
  out <- list()
  for (i in seq_len(n - 1L)) {
    j <- (i + 1L):n
    hit <- boxes$x0[i] < boxes$x1[j] - slack & boxes$x0[j] < boxes$x1[i] - slack &
      boxes$y0[i] < boxes$y1[j] - slack & boxes$y0[j] < boxes$y1[i] - slack
    for (k in j[hit]) out[[length(out) + 1L]] <- c(boxes$label[i], boxes$label[k])
  }
  out
}

# The extent of a (possibly multi-line) label in user coordinates. Lines are
# measured with a descender so that stacked texts keep apart.
textExtent <- function(label, cex, font = 1) {
  lines <- strsplit(label, "\n", fixed = TRUE)[[1L]]
  if (!length(lines)) lines <- ""
  w <- max(graphics::strwidth(lines, cex = cex, font = font))
  h <- graphics::strheight(paste(rep("Mg", length(lines)), collapse = "\n"), cex = cex,
                           font = font) + descent(cex)
  c(w = w, h = h)
}

descent <- function(cex) 0.25 * graphics::strheight("M", cex = cex)

putText <- function(x, y, label, cex = 1, adj = c(0.5, 0.5), col = "black", font = 1) {
  n <- max(length(x), length(y), length(label))
  x <- rep_len(x, n)
  y <- rep_len(y, n)
  label <- rep_len(as.character(label), n)
  for (i in seq_len(n)) {
    graphics::text(x[i], y[i], label[i], cex = cex, adj = adj, col = col, font = font)
    if (textTrace$on) {
      e <- textExtent(label[i], cex, font)
      x0 <- x[i] - adj[1] * e[["w"]]
      y0 <- y[i] - adj[2] * e[["h"]]
      textTrace$boxes[[length(textTrace$boxes) + 1L]] <- data.frame(
        label = label[i],
        x0 = graphics::grconvertX(x0, "user", "ndc"),
        x1 = graphics::grconvertX(x0 + e[["w"]], "user", "ndc"),
        y0 = graphics::grconvertY(y0, "user", "ndc"),
        y1 = graphics::grconvertY(y0 + e[["h"]], "user", "ndc"))
    }
  }
}

# Break opportunities: after a space, an underscore, or a dot between
# letters (so that numbers stay whole).
textPieces <- function(s) {
  pieces <- regmatches(s, gregexpr("[^ _]*[ _]+|[^ _]+$", s))[[1L]]
  if (!length(pieces)) return(s)
  unlist(lapply(pieces, function(p) {
    regmatches(p, gregexpr("[^.]*[[:alpha:]]\\.(?=[[:alpha:]])|.+?$", p, perl = TRUE))[[1L]]
  }))
}

# Greedy wrapping of each line of s to width w; a piece wider than w is cut
# between characters.
wrapText <- function(s, w, cex, font = 1) {
  width <- function(t) graphics::strwidth(t, cex = cex, font = font)
  out <- character()
  for (para in strsplit(s, "\n", fixed = TRUE)[[1L]]) {
    line <- ""
    for (p in textPieces(para)) {
      if (width(paste0(line, p)) <= w) {
        line <- paste0(line, p)
        next
      }
      if (nzchar(line)) out <- c(out, sub(" +$", "", line))
      line <- ""
      chars <- strsplit(p, "")[[1L]]
      for (ch in chars) {
        if (nzchar(line) && width(paste0(line, ch)) > w) {
          out <- c(out, line)
          line <- ""
        }
        line <- paste0(line, ch)
      }
    }
    out <- c(out, sub(" +$", "", line))
  }
  out
}

# The largest size up to cex at which s fits a box of w x h (user
# coordinates), on one line or wrapped, and its lines at that size. Text
# too long for the box even at minCex keeps the lines that fit (cutLines()).
fitSize <- function(s, w, h, cex = 1, font = 1, minCex = 0.3) {
  fits <- function(lines, size) {
    e <- textExtent(lines, size, font)
    e[["w"]] <= w && e[["h"]] <= h
  }
  # the lines as given, somewhat smaller, read better than rewrapped ones
  for (size in cex * 0.92^(0:4)) if (fits(s, size)) return(list(cex = size, text = s))
  size <- cex
  repeat {
    lines <- if (textExtent(s, size, font)[["w"]] <= w) s else
      paste(wrapText(s, w, size, font), collapse = "\n")
    if (fits(lines, size) || size <= minCex) break
    size <- max(minCex, size * 0.92)
  }
  if (textExtent(lines, size, font)[["h"]] > h) lines <- cutLines(lines, w, h, size, font)
  list(cex = size, text = lines)
}

# The lines of s that fit a box of w x h at size cex: the first ones, the
# last of them shortened to end in "...", and the last line of s, which
# holds the figures of a key line or the counts of an exit; in a box of one
# line, the start of the first line and the last line on one line.
cutLines <- function(s, w, h, cex, font = 1) {
  all <- strsplit(s, "\n", fixed = TRUE)[[1L]]
  n <- length(all)
  if (n < 2L) return(s)
  width <- function(t) graphics::strwidth(t, cex = cex, font = font)
  # the longest start of line that, followed by "..." and tail, fits w
  shorten <- function(line, tail = "") {
    repeat {
      out <- paste0(sub(" +$", "", line), "...", tail)
      if (!nzchar(line) || width(out) <= w) return(out)
      line <- substr(line, 1L, nchar(line) - 1L)
    }
  }
  for (m in rev(seq_len(n - 2L))) {
    text <- paste(c(all[seq_len(m - 1L)], shorten(all[m]), all[n]), collapse = "\n")
    if (textExtent(text, cex, font)[["h"]] <= h) return(text)
  }
  tail <- paste0(" ", all[n])
  if (width(paste0("...", tail)) > w) return(shorten(all[1L]))
  shorten(all[1L], tail)
}

# Draws s centred (or flush left or right, adj 0 or 1) in the box
# [x0, x1] x [y0, y1], as large as fits up to cex; returns that size.
fitText <- function(s, x0, x1, y0, y1, cex = 1, font = 1, col = "black", minCex = 0.3,
                    adj = 0.5) {
  f <- fitSize(s, x1 - x0, y1 - y0, cex, font, minCex)
  x <- if (adj == 0) x0 else if (adj == 1) x1 else (x0 + x1) / 2
  putText(x, (y0 + y1) / 2, f$text, cex = f$cex, adj = c(adj, 0.5), col = col, font = font)
  invisible(f$cex)
}

# ---- colours ---------------------------------------------------------------

# Two class colours (negative, positive) that differ in lightness, so they
# read in greyscale and for colour-blind readers (Okabe-Ito blue and orange).
classColours <- function(col = NULL, greyscale = FALSE) {
  if (greyscale) {
    if (!is.null(col)) return(greys(classColours(col)))
    return(c("grey30", "grey72"))
  }
  if (is.null(col)) return(c("#0072B2", "#E69F00"))
  if (is.function(col)) col <- col(2L)
  ok <- (is.character(col) || is.numeric(col)) && length(col) >= 2L &&
    !inherits(tryCatch(grDevices::col2rgb(col), error = function(e) e), "error")
  if (!ok) {
    stop("'col' must be two colours (negative, positive) or a palette function",
         call. = FALSE)
  }
  col[1:2]
}

# The grey of the same lightness as each colour.
greys <- function(col) {
  rgb <- grDevices::col2rgb(col) / 255
  g <- 0.299 * rgb[1L, ] + 0.587 * rgb[2L, ] + 0.114 * rgb[3L, ]
  grDevices::grey(g)
}

# A colour mixed with white: light fills for boxes.
tint <- function(col, amount = 0.6) {
  rgb <- grDevices::col2rgb(col) / 255
  m <- rgb + (1 - rgb) * amount
  grDevices::rgb(m[1L, ], m[2L, ], m[3L, ])
}

# ---- argument checks -------------------------------------------------------

checkPlotFlag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  }
}

checkCex <- function(cex) {
  if (!is.numeric(cex) || length(cex) != 1L || !is.finite(cex) || cex <= 0) {
    stop("'cex' must be a positive number", call. = FALSE)
  }
  as.vector(cex)
}

checkMain <- function(main) {
  if (!is.null(main) && (!is.character(main) || length(main) != 1L || is.na(main))) {
    stop("'main' must be a single string", call. = FALSE)
  }
}

checkLabels <- function(labels) {
  if (!is.character(labels) || length(labels) != 2L || anyNA(labels)) {
    stop("'labels' must be two strings: the negative and the positive class", call. = FALSE)
  }
}

# sens and spec (and bacc, mcu when given) of a classifier, from a named
# vector, a list or a one-row data frame such as classStats() returns.
readFigures <- function(x, what, needed = c("sens", "spec")) {
  if (is.data.frame(x)) {
    if (nrow(x) != 1L) stop(sprintf("'%s' must have one row", what), call. = FALSE)
    x <- as.list(x)
  }
  if (!(is.list(x) || is.atomic(x)) || is.null(names(x)) || !all(needed %in% names(x))) {
    stop(sprintf("'%s' must name its figures: %s", what, paste(needed, collapse = ", ")),
         call. = FALSE)
  }
  get <- function(name) {
    if (!name %in% names(x)) return(NA_real_)
    v <- x[[name]]
    if (!is.numeric(v) || length(v) != 1L) {
      stop(sprintf("'%s': '%s' must be a single number", what, name), call. = FALSE)
    }
    as.numeric(v)
  }
  out <- c(sens = get("sens"), spec = get("spec"), bacc = get("bacc"), mcu = get("mcu"))
  if (any(!is.finite(out[needed])) || any(out[c("sens", "spec")] < 0 | out[c("sens", "spec")] > 1)) {
    stop(sprintf("'%s': sens and spec must be numbers between 0 and 1", what), call. = FALSE)
  }
  if (!is.na(out[["bacc"]]) && !(out[["bacc"]] >= 0 && out[["bacc"]] <= 1)) {
    stop(sprintf("'%s': bacc must be a number between 0 and 1", what), call. = FALSE)
  }
  if (!is.na(out[["mcu"]]) && !(is.finite(out[["mcu"]]) && out[["mcu"]] >= 0)) {
    stop(sprintf("'%s': mcu must be a number of at least 0", what), call. = FALSE)
  }
  if (is.na(out[["bacc"]])) out[["bacc"]] <- (out[["sens"]] + out[["spec"]]) / 2
  out
}

# ---- icon arrays -----------------------------------------------------------

# The side s (inches) of square icons and the cases k per icon, so that the
# largest count fits an area of w x h inches with icons of at least minSide.
iconScale <- function(maxCount, w, h, minSide = 0.045) {
  steps <- c(1, 2, 5)
  k <- 1
  i <- 0L
  repeat {
    m <- ceiling(maxCount / k) + 1
    s <- iconSide(m, w, h)
    if (s >= minSide || maxCount / k <= 1) break
    i <- i + 1L
    k <- steps[(i %% 3L) + 1L] * 10^(i %/% 3L)
  }
  list(k = k, side = min(s, 0.14))
}

# The largest square side at which m icons fill a w x h area in a grid.
iconSide <- function(m, w, h) {
  best <- 0
  for (rows in seq_len(max(1, min(m, 200)))) {
    s <- min(h / rows, w / ceiling(m / rows))
    best <- max(best, s)
  }
  best
}

# Icons for `counts` cases (one colour each, in order), k cases an icon,
# filling rows from the top left of the area whose top-left corner is
# (x0, y1) in user coordinates. side is in inches.
drawIcons <- function(x0, y1, w, h, counts, cols, k, side) {
  n <- ifelse(counts > 0, pmax(1, round(counts / k)), 0)
  total <- sum(n)
  if (!total) return(invisible())
  sx <- inchesToX(side)
  sy <- inchesToY(side)
  perRow <- max(1L, floor(w / sx + 1e-9))
  idx <- seq_len(total) - 1L
  col <- rep(cols, n)
  cx <- x0 + (idx %% perRow) * sx
  cy <- y1 - (idx %/% perRow) * sy
  gap <- 0.12
  graphics::rect(cx + gap * sx, cy - (1 - gap) * sy, cx + (1 - gap) * sx, cy - gap * sy,
                 col = col, border = NA)
}

# Lengths (vectors of them) between inches and user coordinates.
inchesToX <- function(v) graphics::grconvertX(v, "inches", "user") - graphics::grconvertX(0, "inches", "user")
inchesToY <- function(v) graphics::grconvertY(v, "inches", "user") - graphics::grconvertY(0, "inches", "user")
xToInches <- function(v) graphics::grconvertX(v, "user", "inches") - graphics::grconvertX(0, "user", "inches")
yToInches <- function(v) graphics::grconvertY(v, "user", "inches") - graphics::grconvertY(0, "user", "inches")

# ---- bars ------------------------------------------------------------------

# Horizontal bars of values in [0, 1] in the area [x0, x1] x [y0, y1], one
# below the other, with the chance line and a reference mark.
drawBars <- function(values, x0, x1, y0, y1, fills, chance = 0.5, reference = NA_real_) {
  n <- length(values)
  h <- (y1 - y0) / n
  w <- x1 - x0
  graphics::rect(x0, y0, x1, y1, col = "grey95", border = NA)
  for (i in seq_len(n)) {
    top <- y1 - (i - 1) * h
    v <- values[i]
    if (is.finite(v)) {
      graphics::rect(x0, top - 0.85 * h, x0 + w * min(max(v, 0), 1), top - 0.15 * h,
                     col = fills[i], border = NA)
    }
  }
  graphics::rect(x0, y0, x1, y1, border = "grey60")
  if (is.finite(chance)) {
    graphics::segments(x0 + w * chance, y0 - 0.15 * h, x0 + w * chance, y1 + 0.15 * h, lty = 2,
                       col = "black")
  }
  if (is.finite(reference)) {
    rx <- x0 + w * min(max(reference, 0), 1)
    graphics::segments(rx, y0 - 0.1 * h, rx, y1 + 0.1 * h, lwd = 2.5, col = "black")
    graphics::points(rx, y1 + 0.1 * h, pch = 25, bg = "black", cex = 0.7)
  }
}

# ---- labels beside points ----------------------------------------------------

# Draws labels next to points (x, y), each on the first side (right, left,
# above, below, then diagonals) where it covers neither another label nor a
# point (nor the points in `avoid`, a list of x, y and size) and stays
# inside the plot region; returns the label boxes, a row of NA for a label
# not drawn. size is each point's diameter in inches. Labels are placed in
# `order`; with `skip`, a label that finds no free spot is left out unless
# it is `required` (only those go further out), and at most `most` labels
# are drawn; without `skip` every label is drawn, in the first spot when
# none is free. A point without a position (NA, as the sensitivity of
# cases with no positive one) gets no label and is not avoided.
placeLabels <- function(x, y, labels, cex = 0.8, col = "black", font = 1, size = 0.12,
                        avoid = NULL, order = seq_along(labels), skip = FALSE,
                        required = FALSE, most = Inf) {
  usr <- graphics::par("usr")
  size <- rep_len(size, length(x))
  required <- rep_len(required, length(x))
  px <- inchesToX(size / 2 + 0.02)
  py <- inchesToY(size / 2 + 0.02)
  boxes <- matrix(NA_real_, length(labels), 4)
  # a box with NA (a point without a position, or the label it does not get)
  # covers nothing
  covers <- function(b, others) {
    if (!nrow(others)) return(FALSE)
    any(b[1] < others[, 2] & others[, 1] < b[2] & b[3] < others[, 4] & others[, 3] < b[4],
        na.rm = TRUE)
  }
  pointBoxes <- cbind(x - px, x + px, y - py, y + py)
  if (!is.null(avoid) && length(avoid$x)) {
    ax <- inchesToX(rep_len(avoid$size, length(avoid$x)) / 2 + 0.02)
    ay <- inchesToY(rep_len(avoid$size, length(avoid$x)) / 2 + 0.02)
    pointBoxes <- rbind(pointBoxes, cbind(avoid$x - ax, avoid$x + ax, avoid$y - ay, avoid$y + ay))
  }
  drawn <- 0L
  for (i in order) {
    if (!is.finite(x[i]) || !is.finite(y[i])) next
    if (skip && !required[i] && drawn >= most) next
    e <- textExtent(labels[i], cex, font)
    w <- e[["w"]]
    h <- e[["h"]]
    dx <- px[i]
    dy <- py[i]
    spots <- list(c(x[i] + dx, y[i] - h / 2), c(x[i] - dx - w, y[i] - h / 2),
                  c(x[i] - w / 2, y[i] + dy), c(x[i] - w / 2, y[i] - dy - h),
                  c(x[i] + dx, y[i] + dy), c(x[i] - dx - w, y[i] + dy),
                  c(x[i] + dx, y[i] - dy - h), c(x[i] - dx - w, y[i] - dy - h))
    # further out when every near spot is taken
    far <- lapply(spots, function(s) {
      s + c(sign(s[1] + w / 2 - x[i]) * 2 * dx, sign(s[2] + h / 2 - y[i]) * 2 * dy)
    })
    # a label left out rather than set far from its point
    if (!skip || required[i]) spots <- c(spots, far)
    chosen <- NULL
    for (s in spots) {
      b <- c(s[1], s[1] + w, s[2], s[2] + h)
      inside <- b[1] >= usr[1] && b[2] <= usr[2] && b[3] >= usr[3] && b[4] <= usr[4]
      if (inside && !covers(b, boxes) && !covers(b, pointBoxes)) {
        chosen <- b
        break
      }
    }
    if (is.null(chosen)) {
      if (skip && !required[i]) next
      s <- spots[[1L]]
      chosen <- c(s[1], s[1] + w, s[2], s[2] + h)
    }
    boxes[i, ] <- chosen
    drawn <- drawn + 1L
    putText(chosen[1], chosen[3], labels[i], cex = cex, adj = c(0, 0), col = col, font = font)
  }
  invisible(boxes)
}

# The order in which to try labels for points 1..n along a line: the ends
# first, then the middle of the longest run of points not yet tried, so
# that the labels that fit spread evenly along it.
spreadOrder <- function(n) {
  n <- as.integer(n)
  if (n <= 2L) return(seq_len(n))
  out <- c(1L, n)
  runs <- list(c(1L, n))
  while (length(runs)) {
    gaps <- vapply(runs, diff, numeric(1))
    k <- which.max(gaps)
    run <- runs[[k]]
    runs <- runs[-k]
    if (run[2] - run[1] < 2L) next
    mid <- (run[1] + run[2]) %/% 2L
    out <- c(out, mid)
    runs <- c(runs, list(c(run[1], mid), c(mid, run[2])))
  }
  out
}

# ---- ROC space -------------------------------------------------------------

# A page with a title, a square ROC panel on the left (false alarm rate
# against hit rate, with the chance diagonal) and a key panel on its right.
# Leaves the ROC panel's coordinates current; returns the regions of both
# (as par("plt")), the key's for keyPanel() and the ROC panel's for
# rocBack().
rocPage <- function(main, cex) {
  graphics::par(mar = c(0, 0, 0, 0), xpd = NA)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")
  din <- graphics::par("din")
  titleH <- min(0.5, 0.1 * din[2])
  fitText(main, 0.02, 0.98, 1 - (titleH - 0.05) / din[2], 1 - 0.05 / din[2], cex = 1.2 * cex,
          font = 2)
  left <- 0.7
  bottom <- 0.6
  room <- din[2] - bottom - titleH - 0.15
  side <- max(0.5, min(room, 0.56 * din[1] - left))
  bottom <- bottom + max(0, room - side) / 2
  roc <- c(left, left + side, bottom, bottom + side)
  # the key keeps a quarter inch from the right edge, as the panel keeps
  # from the left, so that its longest line ends inside the figure
  key <- c(left + side + 0.25, din[1] - 0.25, bottom, bottom + side)
  rocPanel(roc / rep(din, each = 2), cex)
  list(key = key / rep(din, each = 2), roc = roc / rep(din, each = 2))
}

# Makes the ROC panel current again once the key is drawn, so that the
# caller's points(1 - spec, sens) and abline() land in it, clipped to it as
# `xpd` says.
rocBack <- function(page, xpd) {
  graphics::par(plt = page$roc, xpd = xpd)
  graphics::par(usr = c(0, 1, 0, 1))
}

rocPanel <- function(plt, cex) {
  graphics::par(plt = plt, new = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")
  grid <- seq(0, 1, by = 0.25)
  graphics::segments(grid, 0, grid, 1, col = "grey92")
  graphics::segments(0, grid, 1, grid, col = "grey92")
  graphics::segments(0, 0, 1, 1, lty = 2, col = "grey40")
  graphics::box(col = "grey40")
  graphics::axis(1, at = grid, labels = format(grid), cex.axis = 0.75 * cex, mgp = c(2, 0.5, 0),
                 tcl = -0.3)
  graphics::axis(2, at = grid, labels = format(grid), cex.axis = 0.75 * cex, las = 1,
                 mgp = c(2, 0.6, 0), tcl = -0.3)
  graphics::mtext("1 - specificity (false alarm rate)", side = 1, line = 1.8, cex = 0.8 * cex)
  graphics::mtext("sensitivity (hit rate)", side = 2, line = 2.4, cex = 0.8 * cex)
}

# Makes the key region current, in coordinates 0 to 1.
keyPanel <- function(plt) {
  graphics::par(plt = plt, new = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")
}

# Lines of a key from the top of the key panel, one size for all: the
# largest up to cex at which each fits its row. `marks` draws a symbol
# before line i (a function of i, x, y) or is NULL.
keyLines <- function(lines, cex, top = 1, bottom = 0, marks = NULL, fonts = 1) {
  n <- length(lines)
  if (!n) return(invisible(top))
  fonts <- rep_len(fonts, n)
  rowH <- min((top - bottom) / n, inchesToY(0.3 * cex))
  x0 <- if (is.null(marks)) 0 else inchesToX(0.22)
  size <- min(vapply(seq_len(n), function(i) {
    fitSize(lines[i], 1 - x0, 0.92 * rowH, 0.8 * cex, fonts[i])$cex
  }, 1))
  for (i in seq_len(n)) {
    y <- top - (i - 0.5) * rowH
    if (!is.null(marks)) marks(i, x0 / 2, y)
    fitText(lines[i], x0, 1, y - 0.46 * rowH, y + 0.46 * rowH, cex = size, font = fonts[i],
            adj = 0)
  }
  invisible(top - n * rowH)
}
