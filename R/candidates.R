#' @include variables.R search.R
NULL

# The candidates of growing: what the native search counts among the cases
# still in the tree, turned into one table of candidate cues with the known
# positives and negatives each would take, and the taking of a chosen one.

# What the native search walks: one column per threshold search (numeric
# and time variables, and the level positions of an ordered factor) and one
# per level search (the codes of factor, character, logical and ordered
# variables), each tied to its predictor. `weights`: NULL or the
# non-negative case weights (see searchNew()).
searchSpace <- function(data, predictors, y, cueCosts = numeric(), weights = NULL) {
  # per predictor its one or two columns (an ordered factor is searched by
  # its thresholds and by its level sets), joined below
  info <- vector("list", length(predictors))
  parts <- vector("list", length(predictors))
  for (p in seq_along(predictors)) {
    name <- predictors[p]
    x <- .subset2(data, name)
    # plain numbers and plain factors, the most common, without the general
    # steps; a factor's codes are read in place, attributes and all
    cls <- oldClass(x)
    if (is.null(dim(x)) && ((is.null(cls) && (is.double(x) || is.integer(x))) ||
                            identical(cls, "factor"))) {
      if (is.null(cls)) {
        info[[p]] <- list(name = name, kind = "numeric", proto = NULL)
        parts[[p]] <- list(columns = list(x), role = "threshold", nlevels = 0L)
      } else {
        lv <- attr(x, "levels")
        info[[p]] <- list(name = name, kind = "factor", proto = factorProto(x), levels = lv)
        parts[[p]] <- list(columns = list(x), role = "levels", nlevels = length(lv))
      }
      next
    }
    kind <- variableKind(x, name)
    info[[p]] <- list(name = name, kind = kind, proto = variableProto(x, kind))
    parts[[p]] <- if (kind %in% thresholdKinds) {
      list(columns = list(thresholdValues(x)), role = "threshold", nlevels = 0L)
    } else {
      # a character column's levels are those of the cases that count: a
      # value only cases of weight 0 hold is not one, as without those cases
      lv <- if (kind == "character" && !is.null(weights)) {
        variableLevels(.subset(x, weights > 0))
      } else variableLevels(x)
      codes <- variableCodes(x, kind, lv)
      info[[p]]$levels <- lv
      if (kind == "ordered") {
        list(columns = list(orderedPositions(codes, lv), codes), role = c("threshold", "levels"),
             nlevels = c(0L, length(lv)))
      } else {
        list(columns = list(codes), role = "levels", nlevels = length(lv))
      }
    }
  }
  columns <- unlist(lapply(parts, `[[`, "columns"), recursive = FALSE)
  role <- unlist(lapply(parts, `[[`, "role"))
  if (is.null(role)) role <- character()
  nlevels <- as.integer(unlist(lapply(parts, `[[`, "nlevels")))
  owner <- rep(seq_along(parts), vapply(parts, function(q) length(q$role), integer(1)))
  if (is.null(columns)) columns <- list()
  coded <- role == "levels"
  price <- unname(cueCosts[predictors])
  price[is.na(price)] <- 0
  if (!is.null(weights)) weights <- as.double(weights)
  list(state = searchNew(columns, coded, nlevels, y, threads = getThreads(), weights = weights),
       role = role, owner = owner, info = info, y = y, price = price, weights = weights)
}

# x[0] of a factor (of class "factor" only) as `[.factor` makes it, without
# its dispatch: the default subset, then its contrasts, levels and class.
factorProto <- function(x) {
  y <- .subset(x, 0L)
  attr(y, "contrasts") <- attr(x, "contrasts")
  attr(y, "levels") <- attr(x, "levels")
  class(y) <- "factor"
  y
}

# Every candidate among the cases still in the tree, with the known
# positives (tp) and negatives (tn) it would take, in a fixed order: by
# predictor; thresholds "<=" then ">=", ascending; then single levels, then
# level sets (see levelSetCandidates()). setCodes(found, set) gives the
# levels of a level cue. With minExit and a goal (`score`, and the counts of
# the cases that have left, `done`), the level sets include the best ones
# for that goal that meet minExit when the goal is linear in the counts.
#
# With `missing`, each candidate on a variable with missing values among
# the cases in the tree is offered twice: as it is, and taking those cases
# too (missingTwins()).
collectCandidates <- function(space, maxThresholds, levelSets, minExit = 0, score = NULL,
                              done = NULL, missing = FALSE) {
  raw <- spaceCounts(space, maxThresholds)
  slope <- if (is.null(score)) NULL else goalSlope(score, done, as.numeric(raw$P), as.numeric(raw$N))
  assembleCandidates(raw, space, levelSets, minExit, slope, missing)
}

# The table of candidates from the raw counts of searchCandidates() (or of
# a database), for the space's column roles and kinds.
assembleCandidates <- function(raw, space, levelSets, minExit = 0, slope = NULL, missing = FALSE) {
  P <- as.numeric(raw$P)
  N <- as.numeric(raw$N)
  p <- length(space$role)
  thr <- which(space$role == "threshold")
  num <- raw$numeric[thr]
  k <- vapply(num, function(r) length(r$tp), integer(1))
  col <- rep(thr, k)
  K <- length(col)
  tp <- as.numeric(unlist(lapply(num, `[[`, "tp"), use.names = FALSE))
  tn <- as.numeric(unlist(lapply(num, `[[`, "tn"), use.names = FALSE))
  colP <- rep(as.numeric(vapply(num, function(r) as.numeric(r$colP), numeric(1))), k)
  colN <- rep(as.numeric(vapply(num, function(r) as.numeric(r$colN), numeric(1))), k)
  # level cues of the categorical columns, counted natively from the counts
  # per level
  lev <- which(space$role == "levels")
  ordered <- vapply(space$info, function(i) identical(i$kind, "ordered"), logical(1))
  L <- levelSetCandidates(lapply(raw$coded[lev], function(r) as.numeric(r$tp)),
                          lapply(raw$coded[lev], function(r) as.numeric(r$tn)),
                          levelSets & !ordered[space$owner[lev]], P + N, minExit, slope)
  levelColumn <- lev[L$column]
  M <- length(levelColumn)
  # per level cue the log of the number of sets its search compared: a set
  # of several of the m levels present in the tree is the best of the
  # 2^(m - 1) - 1 ways to part them (the search sorts them by their share of
  # positives, which finds the best of all); a single level, 0
  present <- vapply(raw$coded[lev], function(r) {
    sum(as.numeric(r$tp) + as.numeric(r$tn) > 0)
  }, numeric(1))
  m <- present[L$column]
  isSet <- L$to - L$from >= 1L
  logSets <- ifelse(isSet & m > 2, (m - 1) * log(2) + log1p(-2^(1 - m)), 0)
  # where each candidate stands in the order ties are broken by: by column;
  # within a column "<=" thresholds, then ">=", then levels
  size <- tabulate(c(col, col, levelColumn), p)
  base <- cumsum(c(0L, size))[seq_len(p)]
  first <- base[col] + sequence(k)
  levelAt <- base[levelColumn] + sequence(tabulate(levelColumn, p)[unique(levelColumn)])
  cand <- list(
    mate = c(K + seq_len(K), seq_len(K), rep(NA_integer_, M)),
    rank = c(first, first + rep(k, k), levelAt),
    column = c(col, col, levelColumn),
    test = c(rep(c("<=", ">="), each = K), rep("==", M)),
    split = c(as.numeric(unlist(lapply(num, `[[`, "le"), use.names = FALSE)),
              as.numeric(unlist(lapply(num, `[[`, "ge"), use.names = FALSE)), L$split),
    tp = c(tp, colP - tp, L$tp),
    tn = c(tn, colN - tn, L$tn),
    set = c(rep(NA_integer_, 2L * K), seq_len(M)),
    missing = rep(FALSE, 2L * K + M),
    logSets = c(numeric(2L * K), as.numeric(logSets))
  )
  if (missing) cand <- missingTwins(cand, raw, space, P, N)
  list(cand = cand, sets = list(pool = L$pool, from = L$from, to = L$to), P = P, N = N)
}

# The candidates with, after them, a twin of each candidate whose column has
# known cases with a missing value in the tree: the same test that takes
# those cases too. They are counted from what the search counted: for a
# threshold column the known cases without a value are P - colP and
# N - colN; for a coded one P - sum(tp) and N - sum(tn). A twin ranks after
# every candidate without missing values, so it is chosen on a tie only
# when nothing else is as good; its mate is its plain twin's, the cue that
# takes what it leaves. The positions of an ordered factor with a level NA
# get no twin: that level has no position but is no missing value.
missingTwins <- function(cand, raw, space, P, N) {
  p <- length(space$role)
  missP <- missN <- numeric(p)
  for (j in seq_len(p)) {
    if (space$role[j] == "threshold") {
      info <- space$info[[space$owner[j]]]
      if (identical(info$kind, "ordered") && anyNA(info$levels)) next
      r <- raw$numeric[[j]]
      missP[j] <- P - as.numeric(r$colP)
      missN[j] <- N - as.numeric(r$colN)
    } else {
      r <- raw$coded[[j]]
      missP[j] <- P - sum(as.numeric(r$tp))
      missN[j] <- N - sum(as.numeric(r$tn))
    }
  }
  # counts that round off to nothing are no missing cases
  some <- (missP + missN) > 1e-9 * max(1, P + N)
  rows <- which(some[cand$column])
  if (!length(rows)) return(cand)
  j <- cand$column[rows]
  list(
    mate = c(cand$mate, cand$mate[rows]),
    rank = c(cand$rank, length(cand$rank) + cand$rank[rows]),
    column = c(cand$column, j),
    test = c(cand$test, cand$test[rows]),
    split = c(cand$split, cand$split[rows]),
    tp = c(cand$tp, cand$tp[rows] + missP[j]),
    tn = c(cand$tn, cand$tn[rows] + missN[j]),
    set = c(cand$set, cand$set[rows]),
    missing = c(cand$missing, rep(TRUE, length(rows))),
    logSets = c(cand$logSets, cand$logSets[rows])
  )
}

# The level codes of level cue `set` of a candidate table, in increasing order.
setCodes <- function(found, set) {
  s <- found$sets
  sort(s$pool[s$from[set]:s$to[set]])
}

# The slopes c(a, b) of a goal in a new last cue's counts, for exit class 1:
# its value changes by a for each known positive and by b for each known
# negative the cue takes (exit class 0: -a and -b), the rest staying under
# the other class. Exact for goals linear in the counts at fixed totals
# (balanced accuracy, accuracy, weighted accuracy, cost); NULL when the goal
# is not finite there.
goalSlope <- function(score, done, P, N) {
  if (is.null(done)) done <- noneDone
  tp <- c(0, P, 0)
  tn <- c(0, 0, N)
  g <- score(done[["hi"]] + tp, done[["fa"]] + tn, done[["mi"]] + P - tp, done[["cr"]] + N - tn,
             rep(done[["paid"]], 3L))
  if (length(g) != 3L || !all(is.finite(g))) return(NULL)
  c(if (P > 0) (g[2L] - g[1L]) / P else 0, if (N > 0) (g[3L] - g[1L]) / N else 0)
}

# The best candidate by the order of rankCandidates(), among those whose
# goal in `g1` (exit class 1) or `g0` (exit class 0) is not -Inf, without
# sorting them all: list(row, pred, goal), or NULL when there is none.
bestCandidate <- function(s, g1, g0) {
  top <- max(g1, g0)
  if (top == -Inf) return(NULL)
  # goals equal up to rounding are a tie
  near <- top - tieTolerance(top)
  rows <- c(which(g1 >= near), which(g0 >= near))
  preds <- rep(c(1, 0), c(sum(g1 >= near), length(rows) - sum(g1 >= near)))
  if (length(rows) > 1L) {
    t <- s$taken[rows]
    at <- which(t == min(t))
    rows <- rows[at]
    preds <- preds[at]
  }
  if (length(rows) > 1L) {
    at <- which.min(s$rank[rows] + (preds == 0) * length(s$rank))
    rows <- rows[at]
    preds <- preds[at]
  }
  list(row = rows, pred = preds, goal = top)
}

candidateAt <- function(found, ranked, i, space) {
  candidateOf(found, ranked$row[i], ranked$pred[i], ranked$goal[i], space)
}

# All candidates that may exit, with both exit classes, best first: the
# highest goal, then the smaller exit, then pred 1 before pred 0, then the
# candidates' own order.
rankCandidates <- function(found, done, score, minExit, space) {
  s <- scoreCandidates(found, done, score, minExit, space)
  if (is.null(s)) return(NULL)
  m <- length(s$taken)
  # -Inf marks the trees that may not be made; a goal of Inf is the best one
  keep1 <- which(s$goal1 > -Inf)
  keep0 <- which(s$goal0 > -Inf)
  row <- c(keep1, keep0)
  goal <- c(s$goal1[keep1], s$goal0[keep0])
  ord <- order(-tieKey(goal), s$taken[row], c(s$rank[keep1], m + s$rank[keep0]))
  list(row = row[ord], pred = rep(c(1, 0), c(length(keep1), length(keep0)))[ord], goal = goal[ord])
}

candidateOf <- function(found, r, pred, goal, space) {
  c0 <- found$cand
  j <- c0$column[r]
  set <- c0$set[r]
  k <- list(column = j, test = c0$test[r], split = c0$split[r],
            codes = if (is.na(set)) NULL else setCodes(found, set),
            pred = pred, goal = goal, tp = c0$tp[r], tn = c0$tn[r],
            missing = isTRUE(c0$missing[r]), logSets = c0$logSets[r])
  # a threshold on an ordered factor's positions is a level position
  info <- space$info[[space$owner[j]]]
  if (space$role[j] == "threshold" && info$kind == "ordered") {
    k$split <- orderedSplit(if (k$test == "<=") floor(k$split) else ceiling(k$split), k$test,
                            info$levels)
  }
  k
}

# The counts of the exited cases after a cue of class `pred` takes `counts`
# (known positives, known negatives) from the `alive` known cases, who all
# pay the cue's `price`.
addTaken <- function(done, pred, counts, alive, price) {
  done[["paid"]] <- done[["paid"]] + alive * price
  if (pred == 1) {
    done[["hi"]] <- done[["hi"]] + counts[[1L]]
    done[["fa"]] <- done[["fa"]] + counts[[2L]]
  } else {
    done[["mi"]] <- done[["mi"]] + counts[[1L]]
    done[["cr"]] <- done[["cr"]] + counts[[2L]]
  }
  done
}

takeCandidate <- function(space, k, commit) UseMethod("takeCandidate")

#' @export
takeCandidate.default <- function(space, k, commit) {
  searchTake(space$state, k$column, k$test, k$split, k$codes, commit, missing = isTRUE(k$missing))
}

# Where the cases are: a search space over a data frame in memory (a plain
# list made by searchSpace()) or over a database table (class
# "zorozeSqlSpace"). Both give the raw counts that searchCandidates()
# documents, among the cases still in the tree, and take a chosen cue's
# cases out of the tree.
spaceCounts <- function(space, maxThresholds) UseMethod("spaceCounts")

#' @export
spaceCounts.default <- function(space, maxThresholds) searchCandidates(space$state, maxThresholds)

# Which cases are in the tree, kept so that the fan can grow several paths
# from all training cases: spaceMark() remembers them, spaceRestore() puts
# them back, spaceForget() drops the mark.
spaceMark <- function(space) UseMethod("spaceMark")
spaceRestore <- function(space, mark) UseMethod("spaceRestore")
spaceForget <- function(space, mark) UseMethod("spaceForget")

#' @export
spaceMark.default <- function(space) searchMark(space$state)
#' @export
spaceRestore.default <- function(space, mark) searchRestore(space$state, mark)
#' @export
spaceForget.default <- function(space, mark) searchForget(space$state, mark)
