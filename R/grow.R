#' @include constructors.R stats.R
NULL

#' Grow a fast-and-frugal tree from data
#'
#' Cues are chosen one level at a time. Every predictor offers candidates:
#' thresholds between its observed values in both directions (`"<="` and
#' `">="`) for a numeric variable, one `"=="` cue per level for a factor,
#' character or logical one; each with both exit classes. A candidate is
#' judged by the goal of the whole tree it would make as the new last cue (the
#' cases no cue takes get the class opposite to the last cue's). Candidates
#' that [isCueAppendable()] refuses are dropped.
#'
#' * `algorithm = "dynamic"` (the default) re-ranks the candidates at each
#'   level on the cases still in the tree, and takes the best.
#' * `algorithm = "static"` ranks the candidates once, on all training cases,
#'   keeps the best cue of each variable and exit class, and walks down that
#'   ranking, keeping a cue when it improves the tree.
#'
#' A cue must take at least `minExit` training cases with a known class: an
#' exit of a handful of cases improves the training goal by chance more often
#' than not, and such cues do not carry over to new data. Among candidates
#' that reach the same goal the one that takes fewer cases wins, so that the
#' later cues have more cases to work on.
#'
#' Growing stops when no case is left, when no candidate improves the goal, or
#' when the tree has `maxCues` cues. Cases with a missing response count in no
#' statistic; a missing predictor value is never taken by a cue on it.
#'
#' @param formula `response ~ predictors`, e.g. `type ~ .`. Predictors are used
#'   as they are (no transformations).
#' @param data A data frame.
#' @param algorithm `"dynamic"` or `"static"`, see Details.
#' @param maxCues The largest number of cues.
#' @param goal What the chosen cues maximise: `"bacc"` (balanced accuracy),
#'   `"acc"` (accuracy), `"wacc"` (weighted accuracy, with `sens.w`) or
#'   `"cost"` (the mean cost per case, with `cost`, minimised).
#' @param sens.w The weight of sensitivity in `wacc`, between 0 and 1.
#' @param cost The cost of a hit, false alarm, miss and correct rejection,
#'   named `hi`, `fa`, `mi`, `cr`.
#' @param positive The positive class of a factor response (default: its
#'   second level).
#' @param maxThresholds The most thresholds tried per numeric variable and
#'   level, spread over the quantiles of the cases; `Inf` tries every one.
#' @param minExit The fewest training cases with a known class that a cue
#'   must take. The default is 7 cases, or 5% of the known cases (rounded up)
#'   when that is fewer, so that small data sets can still be split.
#' @return A scored `fftree`.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr, positive = "Yes")
#' tree
#' summary(tree)
#' @export
growTree <- function(formula, data, algorithm = c("dynamic", "static"), maxCues = 4,
                     goal = c("bacc", "acc", "wacc", "cost"), sens.w = 0.5,
                     cost = defaultCost, positive = NULL, maxThresholds = 256,
                     minExit = NULL) {
  call <- match.call()
  algorithm <- match.arg(algorithm)
  goal <- match.arg(goal)
  sens.w <- checkWeight(sens.w)
  cost <- checkCost(cost)
  checkAtLeastOne(maxCues, "maxCues")
  checkAtLeastOne(maxThresholds, "maxThresholds")
  if (!is.null(minExit)) checkAtLeastOne(minExit, "minExit")
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  vars <- formulaVariables(formula, data)

  crit <- criterion(data[[vars$response]], positive = positive, name = vars$response)
  y <- crit@result
  if (!any(!is.na(y))) stop("the response has no known class", call. = FALSE)
  if (is.null(minExit)) minExit <- defaultMinExit(sum(!is.na(y)))
  predictors <- lapply(vars$predictors, function(v) prepareVariable(data[[v]], v, y))
  names(predictors) <- vars$predictors
  score <- function(hi, fa, mi, cr) goalValue(goal, hi, fa, mi, cr, sens.w, cost)
  probe <- methods::new("fftree", criterion = crit)

  chosen <- if (algorithm == "dynamic") {
    growDynamic(predictors, y, probe, score, maxCues, maxThresholds, minExit)
  } else {
    growStatic(predictors, y, probe, score, maxCues, maxThresholds, minExit, data)
  }
  cues <- lapply(chosen, candidateToCue, data = data)
  tree <- methods::new("fftree", criterion = crit, vostcues = cues, goal = goal,
                       algorithm = algorithm, sens.w = sens.w, cost = cost, call = call)
  updateDravo(tree)
}

checkAtLeastOne <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1) {
    stop(sprintf("'%s' must be a number of at least 1", name), call. = FALSE)
  }
}

# 7 cases, as rpart's smallest leaf; fewer for data sets under 140 known cases.
defaultMinExit <- function(known) pmin(7, ceiling(0.05 * known))

# Response and predictor names of a formula; predictors must be columns.
formulaVariables <- function(formula, data) {
  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop("'formula' must look like response ~ predictors", call. = FALSE)
  }
  if (!is.name(formula[[2L]])) {
    stop("the response must be a single column of 'data'", call. = FALSE)
  }
  response <- as.character(formula[[2L]])
  if (!response %in% names(data)) {
    stop(sprintf("variable '%s' is not in 'data'", response), call. = FALSE)
  }
  labels <- attr(stats::terms(formula, data = data), "term.labels")
  # non-syntactic column names come back quoted in backticks
  labels <- sub("^`(.*)`$", "\\1", labels)
  missing <- setdiff(labels, names(data))
  if (length(missing)) {
    stop(sprintf("predictors must be columns of 'data': %s",
                 paste0("'", missing, "'", collapse = ", ")), call. = FALSE)
  }
  predictors <- setdiff(labels, response)
  if (!length(predictors)) stop("the formula names no predictor", call. = FALSE)
  list(response = response, predictors = predictors)
}

# What the candidate search needs of a predictor, computed once: numeric
# values sorted (missing ones dropped) with the response in the same order, or
# the level codes of a categorical variable.
prepareVariable <- function(x, name, y) {
  kind <- variableKind(x, name)
  if (kind == "numeric") {
    ord <- order(x, na.last = NA)
    list(name = name, kind = kind, order = ord, sorted = as.numeric(x[ord]), y = y[ord])
  } else {
    lv <- variableLevels(x)
    list(name = name, kind = kind, levels = lv, codes = match(as.character(x), lv))
  }
}

# Every candidate of one predictor among the cases still in the tree, with
# the known positives (tp) and negatives (tn) it would take.
variableCandidates <- function(v, alive, yAlive, maxThresholds) {
  if (v$kind == "numeric") {
    keep <- alive[v$order]
    x <- v$sorted[keep]
    y <- v$y[keep]
    m <- length(x)
    if (m < 2L) return(NULL)
    cp <- cumsum(y %in% TRUE)
    cn <- cumsum(y %in% FALSE)
    brk <- which(x[-1L] > x[-m])  # last position of each value but the largest
    if (!length(brk)) return(NULL)
    if (length(brk) > maxThresholds) {
      # spread the thresholds over the quantiles of the cases
      at <- round(seq(1, m, length.out = maxThresholds + 2))[-c(1L, maxThresholds + 2L)]
      brk <- unique(brk[pmax(findInterval(at, brk), 1L)])
    }
    split <- (x[brk] + x[brk + 1L]) / 2
    k <- length(brk)
    data.frame(name = v$name, kind = "numeric", test = rep(c("<=", ">="), each = k),
               split = c(split, split), label = NA_character_,
               tp = c(cp[brk], cp[m] - cp[brk]), tn = c(cn[brk], cn[m] - cn[brk]),
               stringsAsFactors = FALSE)
  } else {
    codes <- v$codes[alive]
    y <- yAlive
    nl <- length(v$levels)
    if (!nl) return(NULL)
    data.frame(name = v$name, kind = v$kind, test = "==", split = seq_len(nl),
               label = v$levels, tp = tabulate(codes[y %in% TRUE], nl),
               tn = tabulate(codes[y %in% FALSE], nl), stringsAsFactors = FALSE)
  }
}

# All candidates taking at least `minExit` known cases, with both exit classes,
# scored as the new last cue of a tree whose exited cases so far count `done`
# (hi, fa, mi, cr) and whose remaining known cases hold P positives and N
# negatives. Best first; of equal goals the smaller exit first.
scoredCandidates <- function(predictors, alive, y, done, score, maxThresholds, minExit) {
  parts <- lapply(predictors, variableCandidates, alive = alive, yAlive = y[alive],
                  maxThresholds = maxThresholds)
  cand <- do.call(rbind, parts[!vapply(parts, is.null, logical(1))])
  if (is.null(cand) || !nrow(cand)) return(NULL)
  cand <- cand[cand$tp + cand$tn >= minExit, , drop = FALSE]
  if (!nrow(cand)) return(NULL)
  P <- sum(y[alive] %in% TRUE)
  N <- sum(y[alive] %in% FALSE)
  one <- cand
  one$pred <- 1
  one$goal <- score(done[["hi"]] + cand$tp, done[["fa"]] + cand$tn,
                    done[["mi"]] + P - cand$tp, done[["cr"]] + N - cand$tn)
  zero <- cand
  zero$pred <- 0
  zero$goal <- score(done[["hi"]] + P - cand$tp, done[["fa"]] + N - cand$tn,
                     done[["mi"]] + cand$tp, done[["cr"]] + cand$tn)
  out <- rbind(one, zero)
  out[order(-out$goal, out$tp + out$tn), , drop = FALSE]
}

# A cue object carrying only what the appendability test reads.
candidateCue <- function(k) {
  methods::new("cue", name = k$name, test = k$test, split = k$split, pred = k$pred,
               label = k$label, kind = k$kind)
}

# The full cue of a candidate, its flags computed on the data.
candidateToCue <- function(k, data) {
  cue(k$name, k$test, if (k$kind == "numeric") k$split else k$label, k$pred, data)
}

asCandidate <- function(cand, i) as.list(cand[i, c("name", "kind", "test", "split", "label",
                                                     "pred", "goal")])

# The tree's goal with its residual cases under the default class.
treeGoal <- function(done, P, N, lastPred, score) {
  if (is.null(lastPred) || lastPred == 0) {
    score(done[["hi"]] + P, done[["fa"]] + N, done[["mi"]], done[["cr"]])
  } else {
    score(done[["hi"]], done[["fa"]], done[["mi"]] + P, done[["cr"]] + N)
  }
}

tolerance <- 1e-12

growDynamic <- function(predictors, y, probe, score, maxCues, maxThresholds, minExit) {
  alive <- rep(TRUE, length(y))
  done <- c(hi = 0, fa = 0, mi = 0, cr = 0)
  chosen <- list()
  probes <- list()
  lastPred <- NULL
  while (length(chosen) < maxCues) {
    P <- sum(y[alive] %in% TRUE)
    N <- sum(y[alive] %in% FALSE)
    if (P + N == 0) break
    current <- treeGoal(done, P, N, lastPred, score)
    cand <- scoredCandidates(predictors, alive, y, done, score, maxThresholds, minExit)
    if (is.null(cand)) break
    better <- which(cand$goal > current + tolerance)
    pick <- NULL
    for (i in better) {
      k <- asCandidate(cand, i)
      if (isCueAppendable(probe, c(probes, candidateCue(k)))) {
        pick <- k
        break
      }
    }
    if (is.null(pick)) break
    takes <- candidateTakes(predictors[[pick$name]], pick, length(y))
    taken <- alive & takes
    tp <- sum(y[taken] %in% TRUE)
    tn <- sum(y[taken] %in% FALSE)
    if (pick$pred == 1) {
      done[["hi"]] <- done[["hi"]] + tp
      done[["fa"]] <- done[["fa"]] + tn
    } else {
      done[["mi"]] <- done[["mi"]] + tp
      done[["cr"]] <- done[["cr"]] + tn
    }
    alive <- alive & !takes
    chosen[[length(chosen) + 1L]] <- pick
    probes[[length(probes) + 1L]] <- candidateCue(pick)
    lastPred <- pick$pred
  }
  chosen
}

# Which cases (all of them, in data order) a candidate takes.
candidateTakes <- function(v, k, n) {
  out <- logical(n)
  if (v$kind == "numeric") {
    hit <- if (k$test == "<=") v$sorted <= k$split else v$sorted >= k$split
    out[v$order[hit]] <- TRUE
  } else {
    out <- !is.na(v$codes) & v$codes == k$split
  }
  out
}

growStatic <- function(predictors, y, probe, score, maxCues, maxThresholds, minExit, data) {
  alive <- rep(TRUE, length(y))
  none <- c(hi = 0, fa = 0, mi = 0, cr = 0)
  cand <- scoredCandidates(predictors, alive, y, none, score, maxThresholds, minExit)
  if (is.null(cand)) return(list())
  # the best cue of each variable and exit class, in ranking order
  cand <- cand[!duplicated(cand[c("name", "pred")]), , drop = FALSE]
  P <- sum(y %in% TRUE)
  N <- sum(y %in% FALSE)
  current <- treeGoal(none, P, N, NULL, score)
  chosen <- list()
  cues <- list()
  for (i in seq_len(nrow(cand))) {
    if (length(chosen) >= maxCues) break
    k <- asCandidate(cand, i)
    trial <- c(cues, candidateToCue(k, data))
    if (!isCueAppendable(probe, trial)) next
    scored <- updateDravo2(probe, trial)
    # behind the earlier cues a cue may take too few cases
    if (scored@classcounter[length(trial)] < minExit) next
    value <- score(scored@endHi, scored@endFa, scored@endMi, scored@endCr)
    if (value > current + tolerance) {
      chosen[[length(chosen) + 1L]] <- k
      cues <- trial
      current <- value
      if (scored@restCumulated == 0L) break
    }
  }
  chosen
}
