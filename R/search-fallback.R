# TEMPORARY pure-R stand-in for the native search; replaced at merge.
searchNew <- function(columns, coded, nlevels, y, threads = 1L) {
  st <- new.env()
  st$columns <- columns; st$coded <- coded; st$nlevels <- nlevels; st$y <- y
  st$alive <- rep(TRUE, length(y))
  st
}
searchCandidates <- function(state, maxThresholds) {
  y <- state$y; alive <- state$alive
  out <- list(P = sum(y[alive] %in% TRUE), N = sum(y[alive] %in% FALSE),
              numeric = vector("list", length(state$columns)), coded = vector("list", length(state$columns)))
  for (j in seq_along(state$columns)) {
    x <- state$columns[[j]]
    if (state$coded[j]) {
      codes <- x[alive]; yy <- y[alive]; nl <- state$nlevels[j]
      out$coded[[j]] <- list(tp = tabulate(codes[yy %in% TRUE], nl), tn = tabulate(codes[yy %in% FALSE], nl))
    } else {
      keep <- alive & !is.na(x)
      o <- order(x[keep]); xs <- as.numeric(x[keep])[o]; ys <- y[keep][o]
      m <- length(xs)
      cp <- cumsum(ys %in% TRUE); cn <- cumsum(ys %in% FALSE)
      brk <- if (m >= 2) which(xs[-1L] > xs[-m]) else integer()
      if (length(brk) > maxThresholds) {
        at <- round(seq(1, m, length.out = maxThresholds + 2))[-c(1L, maxThresholds + 2L)]
        brk <- unique(brk[pmax(findInterval(at, brk), 1L)])
      }
      a <- xs[brk]; b <- xs[brk + 1L]
      s <- a / 2 + b / 2
      ok <- a < s & s < b
      out$numeric[[j]] <- list(le = ifelse(ok, s, a), ge = ifelse(ok, s, b), tp = cp[brk], tn = cn[brk],
                               colP = if (m) cp[m] else 0L, colN = if (m) cn[m] else 0L)
    }
  }
  out
}
searchTake <- function(state, j, test, split, codes, commit) {
  x <- state$columns[[j]]
  hit <- if (state$coded[j]) x %in% codes else switch(test, "<=" = x <= split, ">=" = x >= split, "==" = x == split)
  hit <- state$alive & !is.na(hit) & hit
  yy <- state$y[hit]
  if (commit) state$alive <- state$alive & !hit
  c(sum(yy %in% TRUE), sum(yy %in% FALSE), sum(hit))
}
inputTakes <- function(input, test, split, n) {
  if (!is.null(input$all)) return(rep(TRUE, n))
  if (!is.null(input$values)) {
    v <- input$values
    hit <- switch(test, "<=" = v <= split, ">=" = v >= split, "==" = v == split)
    return(!is.na(hit) & hit)
  }
  out <- input$lookup[input$codes]
  !is.na(out) & out
}
predictExits <- function(inputs, tests, splits, n) {
  level <- integer(n)
  for (i in seq_along(inputs)) {
    hit <- inputTakes(inputs[[i]], tests[i], splits[i], n)
    level[level == 0L & hit] <- i
  }
  level
}
