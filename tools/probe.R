# A differential probe: random data sets of every column type, trees grown
# on them, and every figure the package gives checked against plain R,
# recomputed from the cues' own definitions (a threshold, a set of levels)
# rather than through the package's internals.
#
#   Rscript tools/probe.R [n] [first seed]
#
# Prints the checks run, the failures by kind and the seed of each failing
# data set; exits with status 1 when anything fails. Run it from the top
# folder of a checkout after installing it (tools/setup.R).

local({
  if (file.exists("tools/setup.R")) {
    lib <- file.path(normalizePath("."), ".Rlib")
    if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
  }
})
suppressPackageStartupMessages({
  library(zoroze)
  library(DBI)
})
hasBit64 <- requireNamespace("bit64", quietly = TRUE)

args <- commandArgs(trailingOnly = TRUE)
nSets <- if (length(args) >= 1L) as.integer(args[1L]) else 300L
firstSeed <- if (length(args) >= 2L) as.integer(args[2L]) else 1L
# the time zone of each data set's date-times: one with daylight saving and
# its own abbreviations, and zones that abbreviate by their offset ("+04"),
# of half and three-quarter hours, with and without daylight saving
zones <- c("Europe/Berlin", "Asia/Dubai", "Australia/Lord_Howe", "America/Sao_Paulo", "Pacific/Chatham")
tz <- zones[1L]

# ---- the record of checks --------------------------------------------------

record <- new.env()
record$runs <- 0L
record$fails <- list()
record$refusals <- list()  # errors the help promises, listed apart
record$skips <- 0L  # families whose iteration gives no trees

check <- function(kind, ok, detail = "") {
  record$runs <- record$runs + 1L
  if (!isTRUE(ok)) {
    record$fails[[length(record$fails) + 1L]] <- list(seed = record$seed, kind = kind,
                                                      detail = detail)
  }
  invisible(isTRUE(ok))
}

# Errors the help pages promise for input the package refuses.
documentedRefusals <- c(
  "has one class", "only one class", "one observed class only", "no case of", "no known", "no class",
  "at least 2 folds", "must not exceed the cases", "cannot be used in a cue",
  "needs at least", "fewer than", "has no cases", "must be one of the levels of .y.: [^,]*$"
)

classifyError <- function(where, e) {
  msg <- conditionMessage(e)
  refusal <- any(vapply(documentedRefusals, grepl, logical(1), x = msg))
  if (refusal) {
    record$refusals[[length(record$refusals) + 1L]] <- list(seed = record$seed, where = where,
                                                            detail = msg)
  } else {
    check(paste0("error:", where), FALSE, msg)
  }
  NULL
}

safely <- function(where, expr) {
  withCallingHandlers(
    tryCatch(expr, error = function(e) classifyError(where, e)),
    warning = function(w) {
      if (inherits(w, c("zoroze_id_like", "zoroze_new_levels"))) invokeRestart("muffleWarning")
    }
  )
}

# ---- random data -------------------------------------------------------------

withNA <- function(x, p) {
  if (p > 0) x[runif(length(x)) < p] <- NA
  x
}

# Level labels, plain or of the kinds that sentences and SQL must quote.
oddLabels <- c("a b", "x, y", "or", "NA", "it's", "1.5", "If", "predict", "\"q\"", "Yes",
               "a.", "-2", "{a}", " lead", "TRUE", "é")

rareLevels <- function(n, k) {
  prob <- c(rep(1, k - 1L), 0.03)
  labels <- paste0("L", seq_len(k))
  if (runif(1L) < 0.3) labels <- sample(c(labels, oddLabels), k)
  sample(labels, n, TRUE, prob)
}

oddNames <- c("x 1", "it's", "a.b", "If", "predict", "x\"y", "Otherwise", "na me", "é")

predictorKinds <- c("numeric", "integer", "logical", "factor", "ordered", "character", "Date",
                    "POSIXct", "difftime", if (hasBit64) "integer64")

makeColumn <- function(kind, n) {
  pNA <- sample(c(0, 0, 0.05, 0.3), 1L)
  switch(kind,
    numeric = {
      # far scales too, where SQL readers lose the last digit of short forms
      scale <- sample(c(1, 10, 1000, 1e-8, 1e12, 1e-250, 1e250), 1L, prob = c(rep(1, 5), 0.3, 0.3))
      x <- rnorm(n) * scale
      if (runif(1L) < 0.6) x <- signif(x, sample(1:3, 1L))
      if (runif(1L) < 0.1) x[sample(n, 2L)] <- c(-Inf, Inf)
      withNA(x, pNA)
    },
    integer = withNA(sample(-5:20, n, TRUE), pNA),
    logical = withNA(runif(n) < runif(1L, 0.1, 0.9), pNA),
    factor = {
      x <- factor(withNA(rareLevels(n, sample(2:7, 1L)), pNA))
      if (runif(1L) < 0.5) addNA(x, ifany = TRUE) else x
    },
    ordered = {
      v <- withNA(rareLevels(n, sample(2:6, 1L)), pNA)
    x <- factor(v, levels = sample(unique(v[!is.na(v)])), ordered = TRUE)
      x <- droplevels(x)
      if (runif(1L) < 0.3) addNA(x, ifany = TRUE) else x
    },
    character = withNA(rareLevels(n, sample(2:6, 1L)), pNA),
    Date = withNA(as.Date("2020-01-01") + sample(0:400, n, TRUE), pNA),
    POSIXct = {
      start <- as.POSIXct("2021-03-27 12:00:00", tz = tz)
      secs <- if (runif(1L) < 0.8) round(runif(n, 0, 3 * 86400)) else runif(n, 0, 3 * 86400)
      # autumn change too: the hour that happens twice
      if (runif(1L) < 0.5) start <- as.POSIXct("2021-10-30 12:00:00", tz = tz)
      # local mean time, before standard zones: offsets with seconds
      if (runif(1L) < 0.1) start <- as.POSIXct("1890-06-01 12:00:00", tz = tz)
      withNA(start + secs, pNA)
    },
    difftime = withNA(as.difftime(round(runif(n, 0, 48), 1), units = sample(c("hours", "mins", "days"), 1L)), pNA),
    integer64 = {
      v <- sample(-1e6:1e6, n, TRUE)
      v[runif(n) < pNA] <- NA
      bit64::as.integer64(v)
    }
  )
}

# A number per case that the response leans on, so that trees grow.
signalOf <- function(x) {
  s <- if (inherits(x, "integer64")) as.numeric(x) else if (is.factor(x) || is.character(x) || is.logical(x)) {
    as.numeric(factor(x, exclude = NULL))
  } else as.numeric(x)
  s[is.na(s)] <- mean(s, na.rm = TRUE)
  if (!is.finite(sd(s)) || sd(s) == 0) return(rep(0, length(s)))
  (s - mean(s)) / sd(s)
}

makeResponse <- function(signal, type, prevalence) {
  n <- length(signal)
  p <- plogis(qlogis(prevalence) + sample(c(0, 1, 2), 1L) * signal)
  y <- runif(n) < p
  y <- withNA(y, sample(c(0, 0, 0.05), 1L))
  switch(type,
    factor = factor(ifelse(y, "Yes", "No"), levels = sample(list(c("No", "Yes"), c("Yes", "No")))[[1L]]),
    logical = y,
    binary = as.integer(y),
    character = ifelse(y, "pos", "neg")
  )
}

# New cases: rows of the training data with new levels, missing values and
# values outside the training range put in.
makeNewdata <- function(d, predictors) {
  m <- 60L
  nd <- d[sample(nrow(d), m, TRUE), , drop = FALSE]
  rownames(nd) <- NULL
  for (p in predictors) {
    x <- nd[[p]]
    pick <- sample(m, 10L)
    far <- pick[1:4]
    miss <- pick[5:7]
    if (is.factor(x)) {
      lv <- levels(x)
      newLv <- c(lv[!is.na(lv)], "NEW")
      if (anyNA(lv)) newLv <- c(newLv, NA)
      x <- factor(as.character(x), levels = sample(newLv), ordered = is.ordered(x),
                  exclude = if (anyNA(lv)) NULL else NA)
      x[far] <- "NEW"
      if (!anyNA(lv)) x[miss] <- NA
    } else if (is.character(x)) {
      x[far] <- "NEW"
      x[miss] <- NA
    } else if (is.logical(x)) {
      x[miss] <- NA
    } else if (inherits(x, "integer64")) {
      x[far] <- bit64::as.integer64(c(-5e6, 5e6, -5e6, 5e6))
      x[miss] <- NA
    } else if (inherits(x, "difftime")) {
      x[far] <- as.difftime(c(-100, 1000, -1, 500), units = units(x))
      x[miss] <- NA
    } else if (inherits(x, "Date")) {
      x[far] <- as.Date(c("1990-01-01", "2050-01-01", "1990-01-02", "2050-01-02"))
      x[miss] <- NA
    } else if (inherits(x, "POSIXct")) {
      x[far] <- as.POSIXct(c("1990-01-01", "2050-01-01", "1990-01-02", "2050-01-02"), tz = tz)
      x[miss] <- NA
    } else {
      r <- range(x, na.rm = TRUE)
      x[far] <- c(r[1L] - 100, r[2L] + 100, r[1L] - 1, r[2L] + 1)
      x[miss] <- NA
    }
    nd[[p]] <- x
  }
  nd
}

makeDataSet <- function() {
  tz <<- sample(zones, 1L)
  n <- round(exp(runif(1L, log(20), log(2000))))
  k <- sample(1:8, 1L)
  kinds <- sample(predictorKinds, k, TRUE)
  d <- data.frame(row.names = seq_len(n))
  for (i in seq_len(k)) {
    name <- paste0("x", i, "_", kinds[i])
    if (runif(1L) < 0.15) name <- paste0(sample(oddNames, 1L), i)
    d[[name]] <- makeColumn(kinds[i], n)
  }
  predictors <- names(d)
  signal <- signalOf(d[[1L]]) + if (k > 1L) 0.5 * signalOf(d[[2L]]) else 0
  type <- sample(c("factor", "logical", "binary", "character"), 1L)
  prevalence <- if (runif(1L) < 0.2) 0.05 else runif(1L, 0.2, 0.6)
  d$y <- makeResponse(signal, type, prevalence)
  weights <- NULL
  if (runif(1L) < 1 / 3) {
    weights <- if (runif(1L) < 0.5) sample(0:3, n, TRUE) else round(runif(n, 0, 3), 3)
    d$w <- weights
  }
  list(data = d, predictors = predictors, type = type, weights = weights,
       newdata = makeNewdata(d, predictors), tz = tz)
}

# ---- plain R: what the cues say ------------------------------------------------

asNumbers <- function(x, k) {
  if (inherits(x, "integer64")) return(as.numeric(x))
  if (inherits(x, "difftime")) return(as.numeric(x, units = units(k@proto)))
  as.numeric(unclass(x))
}

# Which cases a cue takes, from its test alone: a missing value only by a
# cue that takes its variable's missing values (a factor's level NA is a
# level, not a missing value), the level NA only by a "==" cue that names it.
cueTakes <- function(k, x) {
  out <- rangeTakes(k, x)
  if (k@kind != "constant" && zoroze::takesMissing(k)) {
    out <- out | (if (is.factor(x)) is.na(unclass(x)) else is.na(x))
  }
  out
}

rangeTakes <- function(k, x) {
  n <- length(x)
  if (k@kind == "constant") return(rep(TRUE, n))
  if (k@kind %in% c("numeric", "time")) {
    v <- asNumbers(x, k)
    out <- if (k@test == "<=") v <= k@split else v >= k@split
    return(!is.na(out) & out)
  }
  labels <- as.character(x)
  if (k@kind == "ordered" && k@test != "==") {
    lv <- levels(k@proto)
    pos <- match(labels, lv)
    pos[is.na(labels)] <- NA
    out <- if (k@test == "<=") pos <= k@split else pos >= k@split
    return(!is.na(out) & out)
  }
  taken <- k@label
  out <- !is.na(labels) & labels %in% taken[!is.na(taken)]
  if (anyNA(taken)) out <- out | is.na(labels)
  out
}

isConstant <- function(tree) {
  cs <- cues(tree)
  !length(cs) || (length(cs) == 1L && cs[[1L]]@kind == "constant")
}

# The exit level of each case (0: no cue took it), walking the cues.
walkLevels <- function(tree, data) {
  cs <- cues(tree)
  level <- integer(nrow(data))
  if (isConstant(tree)) return(level)
  for (i in rev(seq_along(cs))) {
    level[cueTakes(cs[[i]], data[[cs[[i]]@name]])] <- i
  }
  level
}

# The class (1 positive, 0 negative) given at each exit, residual first.
exitPreds <- function(tree) {
  cs <- cues(tree)
  if (!length(cs)) return(1)
  if (isConstant(tree)) return(cs[[1L]]@pred)
  preds <- vapply(cs, function(k) k@pred, 0)
  c(1 - preds[length(preds)], preds)
}

walkPred <- function(tree, data) {
  ep <- exitPreds(tree)
  lv <- walkLevels(tree, data)
  if (length(ep) == 1L) rep(ep, length(lv)) else ep[lv + 1L]
}

# The response as TRUE (positive) / FALSE / NA.
truthOf <- function(y, positive) {
  out <- as.character(y) == positive
  if (is.logical(y)) out <- as.character(y) == positive
  out
}

expectedClasses <- function(y) {
  if (is.factor(y)) return(levels(y))
  if (is.logical(y)) return(c("FALSE", "TRUE"))
  if (is.numeric(y)) return(c("0", "1"))
  levels(factor(y))
}

near <- function(a, b, tol = 1e-9) {
  length(a) == length(b) && all((is.na(a) & is.na(b)) |
                                  (!is.na(a) & !is.na(b) & abs(a - b) <= tol * pmax(1, abs(b))))
}

describe <- function(x) paste(utils::capture.output(print(x)), collapse = "\n")

cueKey <- function(tree) {
  vapply(cues(tree), function(k) {
    paste(k@name, k@test, format(k@split, digits = 17), k@pred, paste(k@label, collapse = "|"),
          k@kind)
  }, "")
}

# ---- the checks on one tree -----------------------------------------------------

checkTree <- function(tree, ds, args, what) {
  d <- ds$data
  w <- ds$weights
  n <- nrow(d)
  if (is.null(w)) w <- rep(1, n)
  crit <- tree@criterion
  positive <- crit@positive
  truth <- truthOf(d$y, positive)
  known <- !is.na(truth)
  cs <- cues(tree)

  # each cue's flags on the training data
  if (!isConstant(tree)) {
    for (i in seq_along(cs)) {
      k <- cs[[i]]
      mine <- cueTakes(k, d[[k@name]])
      check("cue flags", identical(as.logical(k@predicts), mine),
            sprintf("%s cue %d (%s %s %s): %d cases differ", what, i, k@name, k@test,
                    format(k@split, digits = 17), sum(mine != k@predicts)))
    }
  }
  level <- walkLevels(tree, d)
  # the constant cue of a tree that always predicts the negative class takes every case
  stored <- level
  if (length(cs) == 1L && cs[[1L]]@kind == "constant") stored[] <- 1L
  check("exit levels", identical(as.integer(tree@predictedBy), stored),
        sprintf("%s: %d cases at another level", what, sum(as.integer(tree@predictedBy) != stored)))

  # per-level counts
  ep <- exitPreds(tree)
  pred <- walkPred(tree, d)
  s <- summary(tree)
  lvTab <- s$levels
  L <- if (isConstant(tree)) 0L else length(cs)
  exits <- if (L == 0L) list(rep(TRUE, n)) else c(lapply(seq_len(L), function(i) level == i),
                                                   list(level == 0L))
  for (j in seq_along(exits)) {
    at <- exits[[j]] & known
    p1 <- if (L == 0L) ep[1L] else if (j <= L) ep[j + 1L] else ep[1L]
    hi <- sum(at & truth & p1 == 1); fa <- sum(at & !truth & p1 == 1)
    mi <- sum(at & truth & p1 == 0); cr <- sum(at & !truth & p1 == 0)
    row <- lvTab[j, ]
    # `cases` counts the cases of known class, as hi, fa, mi and cr do
    check("level counts", near(c(row$hi, row$fa, row$mi, row$cr), c(hi, fa, mi, cr)) &&
            row$cases == sum(at),
          sprintf("%s level %d: summary %s vs R %s", what, j,
                  paste(c(row$cases, row$hi, row$fa, row$mi, row$cr), collapse = "/"),
                  paste(c(sum(at), hi, fa, mi, cr), collapse = "/")))
    if (!is.null(ds$weights)) {
      wv <- c(sum(w[at]), sum(w[at & truth & p1 == 1]), sum(w[at & !truth & p1 == 1]),
              sum(w[at & truth & p1 == 0]), sum(w[at & !truth & p1 == 0]))
      check("weighted level counts",
            near(c(row$w.cases, row$w.hi, row$w.fa, row$w.mi, row$w.cr), wv),
            sprintf("%s level %d: summary %s vs R %s", what, j,
                    paste(c(row$w.cases, row$w.hi, row$w.fa, row$w.mi, row$w.cr), collapse = "/"),
                    paste(wv, collapse = "/")))
    }
  }
  # totals
  ends <- c(sum(known & truth & pred == 1), sum(known & !truth & pred == 1),
            sum(known & truth & pred == 0), sum(known & !truth & pred == 0))
  check("end totals", identical(as.numeric(c(tree@endHi, tree@endFa, tree@endMi, tree@endCr)),
                                as.numeric(ends)),
        sprintf("%s: end %s vs R %s", what,
                paste(c(tree@endHi, tree@endFa, tree@endMi, tree@endCr), collapse = "/"),
                paste(ends, collapse = "/")))

  # statistics, weighted when the tree has weights
  wk <- w * known
  hi <- sum(wk[truth & pred == 1], na.rm = TRUE); fa <- sum(wk[!truth & pred == 1], na.rm = TRUE)
  mi <- sum(wk[truth & pred == 0], na.rm = TRUE); cr <- sum(wk[!truth & pred == 0], na.rm = TRUE)
  used <- if (L == 0L) rep(0, n) else ifelse(level == 0L, L, level)
  mine <- c(sens = hi / (hi + mi), spec = cr / (cr + fa), bacc = (hi / (hi + mi) + cr / (cr + fa)) / 2,
            acc = (hi + cr) / (hi + fa + mi + cr), mcu = sum(wk * used) / sum(wk))
  st <- s$stats
  theirs <- c(sens = st$sens, spec = st$spec, bacc = st$bacc, acc = st$acc, mcu = st$mcu)
  check("summary stats", near(theirs, mine, 1e-7),
        sprintf("%s: summary %s vs R %s", what, paste(signif(theirs, 6), collapse = "/"),
                paste(signif(mine, 6), collapse = "/")))

  # every exit takes at least minExit known cases (weighted)
  if (!isConstant(tree) && what == "growTree") {
    minExit <- args$minExit
    if (is.null(minExit)) {
      minExit <- if (args$algorithm == "fan") 1 else max(2, min(6, floor(sum(known) / 3)))
    }
    perExit <- vapply(exits, function(e) sum(wk[e]), 0)
    check("minExit", all(perExit >= minExit - 1e-9),
          sprintf("%s (%s, minExit %g): exits take %s", what, args$algorithm, minExit,
                  paste(signif(perExit, 6), collapse = "/")))
  }

  # predictions on the training data and on new data
  classes <- if (is.null(ds$classes)) expectedClasses(d$y) else ds$classes
  labelOf <- function(p) ifelse(p == 1, positive, crit@negative)
  for (on in c("training", "new")) {
    nd <- if (on == "training") d else ds$newdata
    newLevel <- on == "new" && any(vapply(cs, function(k) {
      k@kind %in% c("factor", "ordered", "character") && {
        x <- nd[[k@name]]
        lv <- if (is.factor(k@proto)) levels(k@proto) else NULL
        !is.null(lv) && any(!is.na(x) & !as.character(x) %in% lv)
      }
    }, logical(1)))
    warned <- FALSE
    cls <- withCallingHandlers(
      predict(tree, nd),
      zoroze_new_levels = function(w) {
        warned <<- TRUE
        invokeRestart("muffleWarning")
      }
    )
    if (on == "new" && !isConstant(tree)) {
      check("new-level warning", warned == newLevel,
            sprintf("%s: warned %s, new levels read %s", what, warned, newLevel))
    }
    want <- labelOf(walkPred(tree, nd))
    check("predict class", is.factor(cls) && identical(levels(cls), classes) &&
            identical(as.character(cls), want),
          sprintf("%s on %s: levels %s vs %s, %d classes differ", what, on,
                  paste(levels(cls), collapse = ","), paste(classes, collapse = ","),
                  sum(as.character(cls) != want, na.rm = TRUE)))
    lvl <- suppressWarnings(predict(tree, nd, type = "level"))
    check("predict level", identical(unname(as.integer(lvl)), walkLevels(tree, nd)),
          sprintf("%s on %s", what, on))
    pr <- suppressWarnings(predict(tree, nd, type = "prob"))
    # the weighted share of positive known training cases at the exit
    share <- vapply(seq_len(L + 1L), function(j) {
      at <- if (L == 0L) rep(TRUE, n) else if (j == 1L) level == 0L else level == j - 1L
      num <- sum(wk[at & truth], na.rm = TRUE)
      den <- sum(wk[at], na.rm = TRUE)
      if (den > 0) num / den else sum(wk[truth], na.rm = TRUE) / sum(wk, na.rm = TRUE)
    }, 0)
    nl <- if (L == 0L) integer(nrow(nd)) else walkLevels(tree, nd)
    pw <- share[nl + 1L]
    ok <- is.matrix(pr) && identical(dim(pr), c(nrow(nd), 2L)) &&
      identical(colnames(pr), classes) && near(unname(rowSums(pr)), rep(1, nrow(nd))) &&
      near(unname(pr[, positive]), pw)
    check("predict prob", ok,
          sprintf("%s on %s: %s", what, on,
                  if (is.matrix(pr) && positive %in% colnames(pr)) {
                    paste("max diff", signif(max(abs(pr[, positive] - pw)), 3))
                  } else describe(utils::head(pr))))
  }
  invisible(NULL)
}

# describeTree() read back by readTree() predicts as the tree does.
checkWords <- function(tree, ds) {
  d <- ds$data
  text <- describeTree(tree)
  back <- safely("readTree", readTree(text, d[c(ds$predictors, "y")], "y",
                                      positive = tree@criterion@positive))
  if (is.null(back)) {
    record$fails[[length(record$fails)]]$detail <- paste(
      record$fails[[length(record$fails)]]$detail, "| text:", paste(text, collapse = " "))
    return(invisible(NULL))
  }
  for (on in c("training", "new")) {
    nd <- if (on == "training") d else ds$newdata
    a <- suppressWarnings(as.character(predict(tree, nd)))
    b <- suppressWarnings(as.character(predict(back, nd)))
    check("words round trip", identical(a, b),
          sprintf("on %s: %d classes differ; text: %s", on, sum(a != b), paste(text, collapse = " ")))
  }
}

# New cases exactly at each threshold and at the doubles next to it, the
# other columns as in the first new case: where a literal that reads back
# as a neighbouring double sends a case the other way.
atThresholds <- function(tree, nd) {
  ks <- Filter(function(k) k@kind %in% c("numeric", "time") && is.finite(k@split), cues(tree))
  if (!length(ks) || !nrow(nd)) return(nd[0L, , drop = FALSE])
  rows <- lapply(ks, function(k) {
    v <- c(k@split, zoroze:::nextDouble(k@split, FALSE), zoroze:::nextDouble(k@split, TRUE))
    out <- nd[rep(1L, length(v)), , drop = FALSE]
    x <- out[[k@name]]
    out[[k@name]] <- if (inherits(x, "integer64")) x else if (inherits(x, "difftime")) {
      as.difftime(v, units = units(k@proto))
    } else if (inherits(x, "POSIXct")) {
      as.POSIXct(v, origin = "1970-01-01", tz = attr(x, "tzone"))
    } else if (inherits(x, "Date")) {
      as.Date(v, origin = "1970-01-01")
    } else if (is.integer(x)) x else v
    out
  })
  do.call(rbind, rows)
}

# treeSQL() on SQLite gives predict()'s classes, also exactly at thresholds.
checkSQL <- function(tree, ds, con) {
  nd <- rbind(ds$newdata, atThresholds(tree, ds$newdata))
  rownames(nd) <- NULL
  ds$newdata <- nd
  nd$row_id_ <- seq_len(nrow(nd))
  DBI::dbWriteTable(con, "cases", nd, overwrite = TRUE)
  sql <- treeSQL(tree, con)
  got <- safely("treeSQL run", DBI::dbGetQuery(con, paste("SELECT", sql,
                                                        "AS class FROM cases ORDER BY row_id_"))$class)
  if (is.null(got)) return(invisible(NULL))
  want <- suppressWarnings(as.character(predict(tree, ds$newdata)))
  check("SQL classes", identical(as.character(got), want),
        sprintf("%d of %d differ; sql: %s", sum(as.character(got) != want, na.rm = TRUE),
                length(want), sql))
}

# New data in the other types predict() reads: text for factors, dates and
# date-times, 0/1 for logicals, doubles for integers, other units for
# time differences.
convertedNewdata <- function(nd, predictors) {
  for (p in predictors) {
    x <- nd[[p]]
    nd[[p]] <- if (is.factor(x)) {
      as.character(x)
    } else if (inherits(x, "Date")) {
      format(x, "%Y-%m-%d")
    } else if (inherits(x, "POSIXct")) {
      v <- as.numeric(x)
      # in UTC: %z drops the seconds of a local mean time's offset
      if (all(is.na(v) | v == round(v))) format(x, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC") else x
    } else if (inherits(x, "difftime")) {
      u <- setdiff(c("mins", "hours", "days"), units(x))[1L]
      out <- x
      units(out) <- u
      out
    } else if (is.logical(x)) {
      as.integer(x)
    } else if (is.integer(x)) {
      as.double(x)
    } else x
  }
  nd
}

checkConverted <- function(tree, ds) {
  a <- suppressWarnings(as.character(predict(tree, ds$newdata)))
  conv <- convertedNewdata(ds$newdata, ds$predictors)
  b <- safely("predict converted", suppressWarnings(as.character(predict(tree, conv))))
  if (is.null(b)) return(invisible(NULL))
  check("converted newdata", identical(a, b), sprintf("%d classes differ", sum(a != b, na.rm = TRUE)))
  # a column of nothing but NA is missing values, whatever its type
  blank <- ds$newdata
  for (p in ds$predictors) blank[[p]] <- NA
  got <- safely("predict all NA", suppressWarnings(as.character(predict(tree, blank))))
  if (!is.null(got)) {
    want <- ifelse(walkPred(tree, blank) == 1, tree@criterion@positive, tree@criterion@negative)
    check("all-NA columns", identical(got, want), sprintf("%d classes differ", sum(got != want)))
  }
  zero <- safely("predict 0 rows", predict(tree, ds$newdata[0L, , drop = FALSE]))
  if (!is.null(zero)) check("zero rows", is.factor(zero) && length(zero) == 0L &&
          identical(levels(zero), expectedClasses(ds$data$y)), describe(zero))
}

# scoreTree() on new cases, with weights: the same checks, on those cases.
checkScored <- function(tree, ds) {
  nd <- ds$newdata
  w <- round(runif(nrow(nd), 0, 3), 2)
  scored <- safely("scoreTree", suppressWarnings(scoreTree(tree, nd, weights = w)))
  if (is.null(scored)) return(invisible(NULL))
  ds2 <- list(data = nd, weights = w, newdata = nd, predictors = ds$predictors,
              classes = expectedClasses(ds$data$y))
  safely("scored checks", suppressWarnings(checkTree(scored, ds2, list(), "scoreTree")))
}

# ---- one data set ------------------------------------------------------------------

growArgs <- function(ds) {
  goal <- sample(c("bacc", "acc", "wacc", "cost", "dprime"), 1L)
  a <- list(algorithm = sample(c("fan", "dynamic", "static"), 1L), goal = goal,
            maxCues = sample(1:6, 1L), levelSets = runif(1L) < 0.5)
  if (goal == "wacc") a$sens.w <- round(runif(1L), 2)
  if (goal == "cost") a$cost <- c(hi = 0, fa = round(runif(1L, 0.2, 3), 2), mi = round(runif(1L, 0.2, 3), 2), cr = 0)
  if (runif(1L) < 0.5) a$minExit <- sample(1:10, 1L)
  if (runif(1L) < 0.15) a$folds <- sample(2:4, 1L)
  a
}

positiveOf <- function(y) {
  if (is.factor(y)) return(levels(y)[2L])
  if (is.logical(y)) return(TRUE)
  if (is.numeric(y)) return(1)
  "pos"
}

growCall <- function(fun, ds, a, data = ds$data, weighted = !is.null(ds$weights)) {
  f <- if ("w" %in% names(data)) y ~ . - w else y ~ .
  cl <- c(list(fun, f, data = data), a, list(positive = positiveOf(data$y)))
  if (weighted) cl$weights <- quote(w)
  if (!is.null(a$folds)) set.seed(7L)
  eval(as.call(cl))
}

sameTree <- function(a, b) identical(cueKey(a), cueKey(b))

probeOne <- function(seed, con) {
  record$seed <- seed
  set.seed(seed)
  ds <- makeDataSet()
  a <- growArgs(ds)
  tree <- safely("growTree", growCall(quote(zoroze::growTree), ds, a))
  if (is.null(tree)) return(invisible(NULL))
  safely("tree checks", checkTree(tree, ds, a, "growTree"))
  safely("words", checkWords(tree, ds))
  safely("sql", checkSQL(tree, ds, con))
  safely("converted", checkConverted(tree, ds))
  safely("scored", checkScored(tree, ds))

  # the same call twice; one thread and several
  again <- safely("growTree again", growCall(quote(zoroze::growTree), ds, a))
  if (!is.null(again)) check("repeatable", sameTree(tree, again),
                             paste(cueKey(tree), collapse = "; "))
  old <- getThreads()
  setThreads(1L)
  one <- safely("growTree 1 thread", growCall(quote(zoroze::growTree), ds, a))
  setThreads(old)
  if (!is.null(one)) check("threads", sameTree(tree, one),
                           sprintf("%d threads: %s | 1 thread: %s", old,
                                   paste(cueKey(tree), collapse = "; "),
                                   paste(cueKey(one), collapse = "; ")))

  # threads again on a large copy (the data repeated), where the
  # native passes split the cases between threads
  if (runif(1L) < 0.05 && is.null(a$folds)) {
    big <- ds
    reps <- ceiling(50000 / nrow(ds$data))
    big$data <- ds$data[rep(seq_len(nrow(ds$data)), reps), , drop = FALSE]
    if (!is.null(big$weights)) big$weights <- big$data$w
    many <- safely("growTree large", growCall(quote(zoroze::growTree), big, a))
    setThreads(1L)
    single <- safely("growTree large 1 thread", growCall(quote(zoroze::growTree), big, a))
    setThreads(old)
    if (!is.null(many) && !is.null(single)) {
      check("threads (large)", sameTree(many, single) &&
              identical(summary(many)$stats, summary(single)$stats),
            sprintf("%d threads: %s | 1 thread: %s", old, paste(cueKey(many), collapse = "; "),
                    paste(cueKey(single), collapse = "; ")))
      safely("large checks", checkTree(many, big, a, "growTree large"))
    }
  }

  # cases of weight 0 count in nothing: the tree is that of the data
  # without them (with minExit given, whose default counts the cases)
  if (!is.null(ds$weights) && any(ds$weights == 0) && is.null(a$folds)) {
    a5 <- a
    if (is.null(a5$minExit)) a5$minExit <- if (a$algorithm == "fan") 1 else 6
    ds5 <- ds
    ds5$data <- ds$data[ds$weights > 0, , drop = FALSE]
    ds5$weights <- ds5$data$w
    tw <- safely("growTree zero weights", growCall(quote(zoroze::growTree), ds, a5))
    td <- safely("growTree dropped rows", growCall(quote(zoroze::growTree), ds5, a5))
    if (!is.null(tw) && !is.null(td)) {
      check("weights 0 = dropped rows", sameTree(tw, td),
            sprintf("%s | weights 0: %s | dropped: %s", a$algorithm,
                    paste(cueKey(tw), collapse = "; "), paste(cueKey(td), collapse = "; ")))
    }
  }

  # weights of 2 grow the tree of the duplicated cases
  if (is.null(ds$weights) && is.null(a$folds)) {
    a2 <- a
    if (is.null(a2$minExit)) a2$minExit <- 2 * (if (a$algorithm == "fan") 1 else
      max(2, min(6, floor(sum(!is.na(ds$data$y)) / 3))))
    twice <- ds$data
    twice$w <- 2
    ds2 <- ds; ds2$data <- twice; ds2$weights <- twice$w
    dup <- ds$data[rep(seq_len(nrow(ds$data)), each = 2L), , drop = FALSE]
    # with every threshold tried, and with the default sample of thresholds
    for (mt in c(Inf, 256)) {
      a2$maxThresholds <- mt
      tw <- safely("growTree weights 2", growCall(quote(zoroze::growTree), ds2, a2))
      td <- safely("growTree duplicated", growCall(quote(zoroze::growTree), ds, a2, data = dup,
                                                   weighted = FALSE))
      if (!is.null(tw) && !is.null(td)) {
        check(if (mt == Inf) "weights 2 = duplicated" else "weights 2 = dup. (256 thr.)",
              sameTree(tw, td),
              sprintf("%s, maxThresholds %g | weights 2: %s | duplicated: %s", a$algorithm, mt,
                      paste(cueKey(tw), collapse = "; "), paste(cueKey(td), collapse = "; ")))
      }
    }
  }

  # a goal given as a function grows the tree of the named goal
  # (not when a class has no weight: a plain bacc is then NaN)
  truth <- truthOf(ds$data$y, positiveOf(ds$data$y))
  wy <- if (is.null(ds$weights)) rep(1, length(truth)) else ds$weights
  bothWeighed <- sum(wy[truth %in% TRUE]) > 0 && sum(wy[truth %in% FALSE]) > 0
  if (a$goal %in% c("acc", "bacc") && is.null(a$folds) && bothWeighed) {
    fun <- if (a$goal == "acc") {
      function(hi, fa, mi, cr) (hi + cr) / (hi + fa + mi + cr)
    } else {
      function(hi, fa, mi, cr) (hi / (hi + mi) + cr / (cr + fa)) / 2
    }
    a4 <- a
    a4$goal <- fun
    tg <- safely("growTree goal function", growCall(quote(zoroze::growTree), ds, a4))
    if (!is.null(tg)) {
      check("goal function = named goal", sameTree(tree, tg),
            sprintf("%s %s | named: %s | function: %s", a$algorithm, a$goal,
                    paste(cueKey(tree), collapse = "; "), paste(cueKey(tg), collapse = "; ")))
    }
  }

  # na.omit grows the tree of the complete cases; a transformed predictor
  # the tree of the transformed column
  if (is.null(ds$weights)) {
    a3 <- a
    a3$folds <- NULL
    # is.na() per column: complete.cases() does not know integer64's NA
    complete <- ds$data[!Reduce(`|`, lapply(ds$data, is.na)), , drop = FALSE]
    if (nrow(complete) >= 10L && length(unique(complete$y)) == 2L) {
      ta <- safely("growTree na.omit", {
        cl <- c(list(quote(zoroze::growTree), y ~ ., data = ds$data, na.action = stats::na.omit),
                a3, list(positive = positiveOf(ds$data$y)))
        eval(as.call(cl))
      })
      tb <- safely("growTree complete", growCall(quote(zoroze::growTree), ds, a3, data = complete,
                                                 weighted = FALSE))
      if (!is.null(ta) && !is.null(tb)) {
        check("na.omit = complete cases", sameTree(ta, tb),
              sprintf("na.omit: %s | complete: %s", paste(cueKey(ta), collapse = "; "),
                      paste(cueKey(tb), collapse = "; ")))
      }
    }
    num <- ds$predictors[vapply(ds$data[ds$predictors], function(x) is.double(x) && is.null(oldClass(x)), NA)]
    if (length(num)) {
      p <- num[1L]
      f <- stats::as.formula(sprintf("y ~ I(3 * `%s` - 1)", p))
      d2 <- data.frame(z = 3 * ds$data[[p]] - 1, y = ds$data$y)
      tf <- safely("growTree I()", eval(as.call(c(list(quote(zoroze::growTree), f, data = ds$data),
                                                  a3, list(positive = positiveOf(ds$data$y))))))
      tz <- safely("growTree column", eval(as.call(c(list(quote(zoroze::growTree), y ~ z, data = d2),
                                                     a3, list(positive = positiveOf(ds$data$y))))))
      if (!is.null(tf) && !is.null(tz)) {
        nd2 <- data.frame(z = 3 * ds$newdata[[p]] - 1)
        pa <- safely("predict I()", as.character(predict(tf, ds$newdata)))
        pb <- as.character(predict(tz, nd2))
        check("I() = computed column", identical(pa, pb),
              sprintf("I(): %s | column: %s", paste(cueKey(tf), collapse = "; "),
                      paste(cueKey(tz), collapse = "; ")))
      }
    }
  }

  # the family
  fa <- list(maxCues = sample(1:4, 1L), goal = a$goal, levelSets = a$levelSets)
  if (!is.null(a$sens.w)) fa$sens.w <- a$sens.w
  if (!is.null(a$cost)) fa$cost <- a$cost
  fam <- safely("growTrees", growCall(quote(zoroze::growTrees), ds, fa))
  if (!is.null(fam)) {
    best <- safely("predict family", suppressWarnings(as.character(predict(fam, ds$newdata))))
    if (!is.null(best)) {
      check("family predict = best tree", identical(best, suppressWarnings(
        as.character(predict(fam[[fam$best]], ds$newdata)))), "")
    }
    # iterated as a list, a family visits its trees (when for gives
    # trees at all: the family's iteration may not be there yet)
    visited <- list()
    for (t in fam) visited[[length(visited) + 1L]] <- t
    if (length(visited) && all(vapply(visited, methods::is, NA, "fftree"))) {
      words <- lapply(seq_len(length(fam)), function(i) describeTree(fam[[i]]))
      check("family for = [[", identical(lapply(visited, describeTree), words),
            sprintf("for visits %d, length() %d", length(visited), length(fam)))
      check("family lapply = [[", identical(unname(lapply(fam, describeTree)), words), "")
    } else {
      record$skips <- record$skips + 1L
    }
    for (i in seq_len(length(fam))) {
      safely("family checks", checkTree(fam[[i]], ds, fa, sprintf("growTrees[[%d]]", i)))
      safely("family words", checkWords(fam[[i]], ds))
      safely("family sql", checkSQL(fam[[i]], ds, con))
    }
  }
  invisible(NULL)
}

# ---- run ---------------------------------------------------------------------------

con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
started <- Sys.time()
for (i in seq_len(nSets)) {
  seed <- firstSeed + i - 1L
  withCallingHandlers(
    tryCatch(probeOne(seed, con), error = function(e) classifyError("probe", e)),
    warning = function(w) invokeRestart("muffleWarning")
  )
}
DBI::dbDisconnect(con)

fails <- record$fails
kinds <- vapply(fails, function(f) f$kind, "")
refusals <- record$refusals
cat(sprintf("zoroze probe: %d data sets (seeds %d to %d), %d checks, %d failures, %d documented refusals, %.0f s\n",
            nSets, firstSeed, firstSeed + nSets - 1L, record$runs, length(fails), length(refusals),
            as.numeric(difftime(Sys.time(), started, units = "secs"))))
if (record$skips) {
  cat(sprintf("Families iterated: skipped on %d data sets, as for () over a family gives no trees\n",
              record$skips))
}
if (length(refusals)) {
  where <- vapply(refusals, function(r) paste0(r$where, ": ", substr(r$detail, 1L, 70L)), "")
  tab <- table(where)
  cat("Documented refusals (check that each was due):\n")
  for (k in names(tab)) {
    seeds <- unique(vapply(refusals[where == k], function(r) r$seed, 0L))
    cat(sprintf("  %4d  %s  seeds: %s\n", tab[[k]], k, paste(utils::head(seeds, 8L), collapse = " ")))
  }
}
if (length(fails)) {
  tab <- table(kinds)
  for (k in names(tab)) {
    seeds <- unique(vapply(fails[kinds == k], function(f) f$seed, 0L))
    cat(sprintf("  %-24s %4d  seeds: %s\n", k, tab[[k]],
                paste(utils::head(seeds, 20L), collapse = " ")))
  }
  cat("\nFirst failure of each kind:\n")
  for (k in names(tab)) {
    f <- fails[kinds == k][[1L]]
    cat(sprintf("- [%s] seed %d: %s\n", k, f$seed, substr(f$detail, 1L, 600L)))
  }
}
quit(status = if (length(fails)) 1L else 0L)
