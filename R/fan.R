#' @include family.R
NULL

# The fan: the default way of growing. Two kinds of trees are made from the
# training cases, and the one expected to do best on new cases is kept.
#
# * The family: the best cue of each of the first four predictors, ranked
#   by their goal less the charge of the cut points or sets each was the
#   best of (chargedOrder()), fitted on all training cases, in every pattern
#   of exit classes, and every prefix of those trees. Cues fitted on all
#   cases carry over to new cases well, above all on small data.
# * A path of cues fitted to the cases still in the tree: at each level the
#   cue and exit class that make the best tree once the cases it leaves are
#   classified as well as the best single cue classifies them now (so a cue
#   that exits early is chosen for what it leaves to the cues after it, not
#   as if it were the last), and each prefix of the path closed by the best
#   last cue on the cases it leaves. Such cues fit large data more closely.
#   Two more paths start with the second and third best first cue (each of
#   another predictor) and go on as the path does: a greedy first cue can
#   leave the rest of the tree worse than the one after it would.
# * The family's trees of three or more cues with its first two predictors
#   swapped: which cue takes its cases first is chosen by the goal of the
#   whole tree, not by each cue's own goal. (Two cues in either order take
#   the same cases when they take no missing values.)
#
# Each tree's goal is estimated from its exits: the known cases of each exit
# are drawn towards the share of positive cases among all of them by
# `fanShrink` cases, so that a small exit counts for what it would likely
# do on new cases; and each cue of the path after the first, chosen among
# the m cases still in the tree, is charged fanOptimism * sqrt(m) errors
# (half misses, half false alarms), the optimism of choosing it on those
# cases alone. Of equal estimates the tree with fewer cues is kept; a
# single cue of (almost) no training error gives way to the family's best
# tree of two cues within the noise of its estimate (fanBackup()), one of
# the family's own order.
#
# Every candidate of both is offered as it is and, where its variable has
# missing values among the cases still in the tree, taking those cases too
# ("bmi >= 33.25 or bmi is missing"), under the same minExit and goal.
#
# A tree is judged by its exit counts alone, so no tree object is made but
# the chosen one's.

fanShrink <- 8
fanOptimism <- 0.3
# A cue on a set of levels is charged
# fanSetOptimism * sqrt(n) * (sqrt(log(S)) - sqrt(log(fanFreeSets))) errors,
# S the sets its search compared among n cases (setCharge()).
fanSetOptimism <- 0.3
# The sets of a factor of 4 levels, as few as a threshold's choices: free.
fanFreeSets <- 7
# The fan offers each candidate also taking the missing values of its
# variable (missingTwins()).
fanMissing <- TRUE
# The family is also offered with its first two predictors swapped, in its
# trees of at least fanSwapCues cues (swappedOptions()).
fanSwapCues <- 3L
# The family is made of the first four predictors at most: 15 trees.
fanFamilyCues <- 4
# The family's predictors are ranked by their best cue's goal less
# fanRankOptimism * sqrt(n) * (sqrt(log(T)) - sqrt(log(fanFreeSets))) errors,
# T the cut points or sets that cue was chosen among (chargedOrder()).
fanRankOptimism <- 0.3
# Beside the path, fanLookahead - 1 paths that start with the 2nd, 3rd, ...
# best first cue of the path (each of another predictor) and go on as it does.
fanLookahead <- 3
# ... on at most this many known training cases: each path walks the data
# again, and on large data the greedy first cue is rarely the one that costs
# the tree (the lookahead gained on data of hundreds to thousands of cases).
fanLookaheadCases <- 50000
# A single cue that misses at most fanBackupErrors of the known positives
# and false-alarms at most as many of the negatives gives way to the best
# family tree of two cues whose expected goal is within fanBackupNoise
# standard errors of its own (fanBackup()).
fanBackupErrors <- 0.02
fanBackupNoise <- 1

# The chosen cues of the fan (cues with flags on `data`). The family's cues
# get their flags only if one of its trees is chosen: on large data the
# flags of every pair would cost more than the groups they are counted in.
growFan <- function(setup, data) {
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts, setup$weights)
  on.exit(searchFree(space$state))
  if (nativeFanFits(setup)) {
    return(lapply(nativeFan(space, setup), candidateToCue, space = space, data = data))
  }
  cues <- fanCues(setup, space, function(k) candidateToCue(k, space, data, flags = FALSE),
                  function(pairs) pairGroups(pairs, setup, data))
  lapply(cues, function(k) {
    k@predicts <- cueFlags(k, data[[k@name]])
    k
  })
}

# The native fan (src/fan_kernel.cpp) grows the same tree as fanCues() on a
# search in memory, for every named goal; a goal given as an R function is
# grown by fanCues(), and so are data with cases of weight 0.
# options(zoroze.fan = "R") makes every fit use fanCues(),
# the reference that the native fan is checked against.
nativeFanFits <- function(setup) {
  # with cases of weight 0 the family's cues print thresholds placed by the
  # weighed cases alone, which the native groups do not read: fanCues() then
  if (!is.null(setup$weights) && any(setup$weights == 0)) return(FALSE)
  is.character(setup$goal) && !identical(getOption("zoroze.fan"), "R")
}

# The chosen candidates of the native fan on the search space `space` (of
# searchSpace()), as candidateOf() makes them.
nativeFan <- function(space, setup) {
  .Call(zoroze_fanGrow, space$state, nativeFanSettings(space, setup))
}

# The fit's settings as the native fan and family read them.
nativeFanSettings <- function(space, setup) {
  # per predictor, then per column of the search by its owner (no closure
  # called per predictor: wide data have hundreds)
  info <- space$info
  kinds <- vapply(info, .subset2, "", "kind")
  levels <- lengths(lapply(info, .subset2, "levels"))[space$owner]
  # the position of an ordered factor's NA level, 0 without one
  naLevels <- integer(length(info))
  for (p in which(kinds == "ordered")) {
    lv <- info[[p]]$levels
    if (anyNA(lv)) naLevels[p] <- which(is.na(lv))[1L]
  }
  naLevel <- naLevels[space$owner]
  ordered <- kinds[space$owner] == "ordered"
  w <- setup$weights
  list(
    threshold = space$role == "threshold", owner = as.integer(space$owner), ordered = ordered,
    levels = levels, naLevel = naLevel, sets = space$role == "levels" & setup$levelSets & !ordered,
    price = as.double(space$price), y = setup$y, weights = if (is.null(w)) NULL else as.double(w),
    goal = setup$goal, params = as.double(c(setup$sens.w, setup$cost[names(defaultCost)])),
    minExit = as.double(setup$minExit), maxCues = as.double(setup$maxCues),
    maxThresholds = as.double(setup$maxThresholds), missing = fanMissing)
}

# The fan on any search space: `toCue` makes the cue of a candidate, and
# `groups(pairs)` counts the known positives and negatives of the cases by
# which cues of the family's pairs take them (see familyOptions()).
fanCues <- function(setup, space, toCue, groups) {
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, setup$score,
                             missing = fanMissing)
  pairs <- cuePairsFrom(found, space, setup, NULL, fanFamilyCues, toCue, charged = TRUE)
  options <- list()
  if (length(pairs)) {
    counted <- groups(pairs)
    options <- familyOptions(pairs, counted, setup, space)
  }
  values <- vapply(options, expectedGoal, numeric(1), setup = setup)
  familyBest <- if (length(values)) max(values) else -Inf
  if (length(pairs) >= 2L) {
    # the family with its first two predictors swapped (swappedOptions()),
    # after the family's own trees: a single cue's backup is one of those
    swapped <- swappedOptions(pairs, counted, setup, space)
    options <- c(options, swapped)
    values <- c(values, vapply(swapped, expectedGoal, numeric(1), setup = setup))
  }
  # the paths commit their cues to the search, so they come after the
  # family; each starts from the cases of all training cases again
  starts <- c(list(NULL), lookaheadFirsts(found, setup, space))
  paths <- list()
  # (a mark copies each column's order once cases leave it: only when a
  # lookahead path will want the cases back)
  mark <- if (length(starts) > 1L) spaceMark(space)
  for (p in seq_along(starts)) {
    if (p > 1L) spaceRestore(space, mark)
    path <- fanPath(space, found, setup, familyBest, first = starts[[p]])
    for (i in seq_along(path$options)) path$options[[i]]$path <- p
    paths[[p]] <- path
    options <- c(options, path$options)
    values <- c(values, vapply(path$options, function(o) o$value, numeric(1)))
  }
  if (!is.null(mark)) spaceForget(space, mark)
  counts <- if (is.null(setup$classCounts)) classCounts(setup$y, setup$weights) else setup$classCounts
  trivial <- trivialGoal(counts[[1L]], counts[[2L]], setup$score)
  best <- NULL
  for (i in seq_along(options)) {
    o <- options[[i]]
    value <- values[[i]]
    if (is.null(best) || value > best$value + tieTolerance(best$value) ||
        (abs(value - best$value) <= tieTolerance(best$value) &&
           length(o$classes) < length(best$option$classes))) {
      best <- list(value = value, option = o)
    }
  }
  if (is.null(best) || !(best$value > trivial$goal + tieTolerance(trivial$goal))) return(list())
  o <- fanBackup(best, options, values, trivial$goal)
  if (!is.null(o$cues)) return(o$cues)
  lapply(c(paths[[o$path]]$cues[o$prefix], list(o$last)), toCue)
}

# The option to keep of the best one (`best`, its option and value) among
# `options` of expected goals `values`. A single cue that makes (almost) no
# error on the training cases cannot show how often it errs on new ones:
# its exits are shrunk as any tree's, but a second predictor whose cue
# takes the cases the first misses is kept out by so few training cases
# that it cannot pay. So the best family tree of two cues (a family option
# holds its cues) whose expected goal lies within fanBackupNoise standard
# errors of the single cue's is kept instead: the error of the mean of its
# sensitivity and specificity, each from its counts with half a case more
# of each outcome. It too must beat the trivial tree's goal `trivial`.
fanBackup <- function(best, options, values, trivial) {
  o <- best$option
  if (length(o$classes) != 2L) return(o)
  one <- o$classes == 1
  hi <- sum(o$exits[one, 1L])
  mi <- sum(o$exits[!one, 1L])
  fa <- sum(o$exits[one, 2L])
  cr <- sum(o$exits[!one, 2L])
  P <- hi + mi
  N <- fa + cr
  if (!(P > 0 && N > 0) || mi > fanBackupErrors * P || fa > fanBackupErrors * N) return(o)
  sens <- (hi + 0.5) / (P + 1)
  spec <- (cr + 0.5) / (N + 1)
  noise <- fanBackupNoise * sqrt(sens * (1 - sens) / P + spec * (1 - spec) / N) / 2
  least <- best$value - noise - tieTolerance(best$value)
  backup <- NULL
  for (i in seq_along(options)) {
    b <- options[[i]]
    if (is.null(b$cues) || isTRUE(b$swapped) || length(b$cues) != 2L || !(values[[i]] >= least) ||
        !(values[[i]] > trivial + tieTolerance(trivial))) next
    if (is.null(backup) || values[[i]] > backup$value + tieTolerance(backup$value)) {
      backup <- list(value = values[[i]], option = b)
    }
  }
  if (is.null(backup)) o else backup$option
}

# The order in which the family takes the predictors whose best cues are
# `first` (rows of `ranked`, of rankCandidates()): by each cue's goal as the
# only cue, less the charge of choosing it among the T cut points of its
# column (a threshold) or the S sets of its levels (a set), of the larger
# of T and fanFreeSets, as setCharge() charges sets: a predictor of many
# values can look best on the training cases by chance alone, and a
# family that starts with it carries it into every tree. Of equal goals
# the order of rankCandidates().
chargedOrder <- function(found, ranked, first, setup, space) {
  c0 <- found$cand
  rows <- ranked$row[first]
  cuts <- tabulate(c0$column[c0$test == "<=" & !c0$missing], length(space$role))
  logChoices <- ifelse(c0$test[rows] %in% c("<=", ">="), log(pmax(1, cuts[c0$column[rows]])),
                       pmax(c0$logSets[rows], 0))
  n <- found$P + found$N
  charge <- fanRankOptimism * sqrt(n) * pmax(0, sqrt(logChoices) - sqrt(log(fanFreeSets)))
  goal <- vapply(seq_along(rows), function(i) {
    r <- rows[i]
    tp <- c0$tp[r]
    tn <- c0$tn[r]
    one <- ranked$pred[first[i]] == 1
    hi <- if (one) tp else found$P - tp
    fa <- if (one) tn else found$N - tn
    mi <- found$P - hi
    cr <- found$N - fa
    if (charge[i] > 0) {
      # half misses, half false alarms, as expectedGoal() charges
      moved <- min(charge[i] / 2, hi)
      hi <- hi - moved
      mi <- mi + moved
      moved <- min(charge[i] / 2, cr)
      cr <- cr - moved
      fa <- fa + moved
    }
    setup$score(hi, fa, mi, cr, n * candidatePrice(list(column = c0$column[r]), space))
  }, numeric(1))
  order(-tieKey(goal), seq_along(rows))
}

# The first cues of the lookahead paths: after the path's own first cue,
# the next fanLookahead - 1 best by the path's projected goal on all
# training cases, each of another predictor than the ones before.
lookaheadFirsts <- function(found, setup, space) {
  if (fanLookahead < 2L || setup$maxCues < 2L) return(list())
  if (found$P + found$N > fanLookaheadCases) return(list())
  pathFirstCues(found, setup, space, fanLookahead)[-1L]
}

# The first cue the path commits (fanPath() given no first cue) and, after
# it, the next best by the same projected goal, each of another predictor
# than the ones before: at most `count` cues, chosen on all training cases.
pathFirstCues <- function(found, setup, space, count) {
  if (found$P + found$N < 2 * setup$minExit) return(list())
  scored <- scoreCandidates(found, noneDone, setup$score, setup$minExit, space)
  if (is.null(scored)) return(list())
  last <- appendableBest(found, scored, scored$goal1, scored$goal0, list(), space)
  if (is.null(last)) return(list())
  g <- pathGoals(found, scored, noneDone, last$k, setup)
  owner <- space$owner[found$cand$column]
  firsts <- list()
  for (i in seq_len(count)) {
    b <- appendableBest(found, scored, g$goal1, g$goal0, list(), space)
    if (is.null(b)) break
    firsts[[i]] <- b$k
    same <- owner == space$owner[b$k$column]
    g$goal1[same] <- -Inf
    g$goal0[same] <- -Inf
  }
  firsts
}

# The goals the path picks its next cue by: each candidate's projected goal
# (projectedGoals()), -Inf where its exit or what it leaves would be
# smaller than minExit, or where it has none.
pathGoals <- function(found, scored, done, last, setup) {
  g <- projectedGoals(found, done, last, setup$score)
  small <- scored$taken < setup$minExit | found$P + found$N - scored$taken < setup$minExit
  g$goal1[small | is.na(g$goal1)] <- -Inf
  g$goal0[small | is.na(g$goal0)] <- -Inf
  g
}

# The groups of cases of familyOptions() from the cues' flags: per group
# (named by its code) the weights of its known positives and negatives.
flagGroups <- function(pairs, setup) {
  # a case both cues take (one of weight 0 whose value the search did not
  # see, at the threshold) is the positive cue's, as the pair takes it in order
  states <- lapply(pairs, function(p) {
    p$positive@predicts + 2L * (p$negative@predicts & !p$positive@predicts)
  })
  countGroups(states, setup)
}

# The same from the cues' tests on the training data, for cues without flags:
# the level at which the pair (positive cue, then its complement) takes each
# case is its state.
pairGroups <- function(pairs, setup, data) {
  states <- lapply(pairs, function(p) cueExits(list(p$positive, p$negative), data))
  countGroups(states, setup)
}

countGroups <- function(states, setup) {
  w <- setup$weights
  counts <- .Call(zoroze_groupCounts, states, setup$y, if (is.null(w)) NULL else as.double(w))
  groups <- cbind(pos = counts[[2L]], neg = counts[[3L]])
  rownames(groups) <- as.character(counts[[1L]])
  groups
}

# Every tree of the family on the first m predictors, for m = 1 to L: cue
# i < m exits to the positive class or, as its complement, to the negative
# one; the last exits to the positive class, the cases it leaves get the
# default class. A cue whose exit behind the cues kept before it would take
# fewer than minExit known cases, or leave fewer, is left out. Each tree as
# an option: its cues, exit counts and classes.
familyOptions <- function(pairs, groups, setup, space) {
  L <- length(pairs)
  # the cases are counted in groups by which cues of the pairs take them:
  # per predictor 0 (none), 1 (its positive cue) or 2 (its complement), the
  # code of a group sum(state_i * 3^(i - 1)); every tree is counted on these
  # few groups, not on each case
  state <- as.integer(rownames(groups))
  states <- vapply(seq_len(L), function(i) (state %/% as.integer(3^(i - 1L))) %% 3L,
                   integer(length(state)))
  digits <- lapply(seq_len(L), function(i) states[, i])
  counted <- .Call(zoroze_familyExits, as.double(groups[, 1L]), as.double(groups[, 2L]),
                   as.vector(states), L, as.double(setup$minExit))
  keptBits <- counted[[1L]]
  exitPos <- matrix(counted[[2L]], L + 1L)
  exitNeg <- matrix(counted[[3L]], L + 1L)
  price <- space$price[match(vapply(pairs, function(p) p$positive@name, ""), predictorNames(space))]
  logSets <- vapply(pairs, function(p) if (is.null(p$logSets)) 0 else p$logSets, numeric(1))
  options <- list()
  t <- 0L
  for (m in seq_len(L)) {
    for (p in seq_len(2^(m - 1L)) - 1L) {
      t <- t + 1L
      if (keptBits[t] == 0L) next
      # per cue the state it takes: 1 (positive) or 2 (its complement); the last positive
      takes <- c(ifelse(bitwAnd(p, bitwShiftL(1L, seq_len(m - 1L) - 1L)) != 0L, 1L, 2L), 1L)
      kept <- bitwAnd(keptBits[t], bitwShiftL(1L, seq_len(m) - 1L)) != 0L
      used <- seq_len(sum(kept) + 1L)
      exits <- cbind(exitPos[used, t], exitNeg[used, t])
      if (endsPositive(takes, kept, digits, groups)) {
        # the last exit and the default swap classes and cases
        takes[max(which(kept))] <- 1L
        exits <- exits[c(seq_len(sum(kept) - 1L), sum(kept) + 1L, sum(kept)), , drop = FALSE]
      }
      classes <- ifelse(takes[kept] == 1L, 1, 0)
      options[[length(options) + 1L]] <- list(
        kept = kept, exits = exits,
        classes = c(classes, 1 - classes[length(classes)]), adaptive = integer(),
        cues = lapply(which(kept), function(i) if (takes[i] == 1L) pairs[[i]]$positive else pairs[[i]]$negative),
        prices = price[seq_len(m)][kept], logSets = logSets[seq_len(m)][kept],
        key = sprintf("family %d %d", m, p))
    }
  }
  options
}

# The trees of the family whose first two predictors exit in the other
# order, those of at least fanSwapCues cues, as options marked `swapped`.
# The family's order is that of each cue's own goal; which of two cues
# should take its cases first is a question of the goal of the tree they
# make, and the trees of both orders are judged by it. They are counted on
# the family's groups `groups` (of familyOptions()), their codes' first two
# digits swapped, so the cases are not counted again.
swappedOptions <- function(pairs, groups, setup, space) {
  L <- length(pairs)
  code <- as.numeric(rownames(groups))
  d1 <- code %% 3
  d2 <- (code %/% 3) %% 3
  swapped <- groups
  rownames(swapped) <- as.character(code - d1 - 3 * d2 + d2 + 3 * d1)
  order <- c(2L, 1L, seq_len(L)[-(1:2)])
  options <- familyOptions(pairs[order], swapped, setup, space)
  options <- Filter(function(o) length(o$cues) >= fanSwapCues, options)
  lapply(options, function(o) {
    o$swapped <- TRUE
    o$key <- paste("swapped", o$key)
    o
  })
}

# Whether a family tree whose last kept cue is a pair's complement (the
# positive cues after it were left out) is to end with the pair's positive
# cue instead, the default class then negative: the form of the fan's path
# and of every tree whose last cue exits to the positive class, so that a
# reader meets one rule for one tree. Only when no counted case still in
# the tree there misses the predictor (state 0): the two then take the same
# cases. `takes[i]` is the state cue i takes, `digits[[i]]` each group's
# state of predictor i.
endsPositive <- function(takes, kept, digits, groups) {
  if (!any(kept)) return(FALSE)
  j <- max(which(kept))
  if (takes[j] != 2L) return(FALSE)
  alive <- rep(TRUE, nrow(groups))
  for (i in which(kept)[-sum(kept)]) alive <- alive & digits[[i]] != takes[i]
  !any(alive & digits[[j]] == 0L & groups[, 1L] + groups[, 2L] > 0)
}

# The exits of one family tree counted on the groups of cases alike: cue i
# takes the groups whose state of predictor i (`digits[[i]]`) is takes[i].
# With `outcome`, also what the tree does to each group (its class and the
# cues it passes through), which tells trees that classify alike.
groupExits <- function(takes, digits, groups, minExit, outcome = FALSE) {
  gp <- groups[, 1L]
  gn <- groups[, 2L]
  alive <- rep(TRUE, length(gp))
  at <- integer(length(gp))
  left <- sum(gp) + sum(gn)
  L <- length(takes)
  pos <- neg <- numeric(L)
  kept <- logical(L)
  for (i in seq_len(L)) {
    hit <- alive & digits[[i]] == takes[i]
    p <- sum(gp[hit])
    n <- sum(gn[hit])
    if (p + n < minExit || left - p - n < minExit) next
    alive <- alive & !hit
    left <- left - p - n
    pos[i] <- p
    neg[i] <- n
    kept[i] <- TRUE
    at[hit] <- sum(kept)
  }
  if (!any(kept)) return(NULL)
  if (endsPositive(takes, kept, digits, groups)) {
    j <- max(which(kept))
    takes[j] <- 1L
    # the positive cue takes what the complement left, which the default
    # exit takes now
    hit <- alive & digits[[j]] == 1L
    left <- at == sum(kept)
    at[hit] <- sum(kept)
    at[left] <- 0L
    alive <- (alive & !hit) | left
    pos[j] <- sum(gp[hit])
    neg[j] <- sum(gn[hit])
  }
  classes <- ifelse(takes[kept] == 1L, 1, 0)
  classes <- c(classes, 1 - classes[length(classes)])
  out <- list(kept = kept, takes = takes,
              exits = cbind(c(pos[kept], sum(gp[alive])), c(neg[kept], sum(gn[alive]))),
              classes = classes, adaptive = integer())
  if (outcome) {
    used <- ifelse(at == 0L, sum(kept), at)
    out$outcome <- paste(classes[ifelse(at == 0L, length(classes), at)], used, collapse = " ")
  }
  out
}

# The trees of the family on the pairs: every pattern of exit classes of the
# L cues (bit i - 1 set: cue i exits to the positive class; the last always
# does), each without the cues whose exits would break minExit, and each
# tree that classifies the groups alike once (under the first pattern),
# unless `once` is FALSE.
familyKeptLists <- function(pairs, groups, minExit, once = TRUE) {
  L <- length(pairs)
  state <- as.integer(rownames(groups))
  digits <- lapply(seq_len(L), function(i) (state %/% 3L^(i - 1L)) %% 3L)
  patterns <- seq_len(2^(L - 1L)) - 1L
  lists <- list()
  kept <- integer()
  seen <- character()
  for (p in patterns) {
    takes <- c(ifelse(bitwAnd(p, bitwShiftL(1L, seq_len(L - 1L) - 1L)) != 0L, 1L, 2L), 1L)
    o <- groupExits(takes, digits, groups, minExit, outcome = TRUE)
    outcome <- if (is.null(o)) "" else o$outcome
    if (once && outcome %in% seen) next
    seen <- c(seen, outcome)
    lists[[length(lists) + 1L]] <- if (is.null(o)) list() else {
      lapply(which(o$kept), function(i) if (o$takes[i] == 1L) pairs[[i]]$positive else pairs[[i]]$negative)
    }
    kept <- c(kept, p)
  }
  list(lists = lists, patterns = kept)
}

predictorNames <- function(space) vapply(space$info, function(i) i$name, "")

# The path of cues fitted to the cases still in the tree. Returns the
# candidates of its cues (`cues`) and, per level m, the tree of the first
# m - 1 of them closed by the best last cue on the cases they leave, as an
# option (`prefix`: indices into `cues`, `last`: that cue's candidate, its
# exit counts and classes).
fanPath <- function(space, found, setup, best = -Inf, first = NULL) {
  score <- setup$score
  done <- noneDone
  cues <- list()
  keys <- list()
  exits <- matrix(0, 0L, 2L)
  prices <- numeric()
  logSets <- numeric()
  options <- list()
  level <- 0L
  falls <- 0L
  previous <- -Inf
  while (level < setup$maxCues) {
    level <- level + 1L
    if (level > 1L) {
      found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, score, done,
                                 missing = fanMissing)
    }
    P <- found$P
    N <- found$N
    if (P + N < 2 * setup$minExit) break
    scored <- scoreCandidates(found, done, score, setup$minExit, space)
    if (is.null(scored)) break
    last <- appendableBest(found, scored, scored$goal1, scored$goal0, keys, space)
    if (is.null(last)) break
    k <- last$k
    taken <- c(k$tp, k$tn)
    options[[level]] <- list(
      prefix = seq_along(cues), last = k,
      exits = rbind(exits, taken, c(P, N) - taken),
      classes = c(vapply(cues, function(c) c$pred, numeric(1)), k$pred, 1 - k$pred),
      prices = c(prices, candidatePrice(k, space)), adaptive = seq_len(level)[-1L],
      logSets = c(logSets, k$logSets), key = sprintf("path %d", level))
    # the path's options carry their expected goal: it is wanted three times
    options[[level]]$value <- expectedGoal(options[[level]], setup)
    if (level == setup$maxCues) break
    best <- max(best, options[[level]]$value)
    g <- pathGoals(found, scored, done, k, setup)
    nextCue <- if (level == 1L && !is.null(first)) {
      list(k = first, key = candidateKey(first, space))
    } else appendableBest(found, scored, g$goal1, g$goal0, keys, space)
    if (is.null(nextCue)) break
    k <- nextCue$k
    # a longer path cannot be expected to do better than a tree that
    # classifies every case this cue leaves without error; nor, in practice,
    # after its expected goal fell at two levels in a row
    if (!pathMayGain(options[[level]], setup, best, P + N - k$tp - k$tn)) break
    value <- options[[level]]$value
    falls <- if (level > 1L && value < previous) falls + 1L else 0L
    if (falls >= 2L) break
    previous <- value
    counts <- takeCandidate(space, k, commit = TRUE)
    done <- addTaken(done, k$pred, counts, P + N, candidatePrice(k, space))
    cues[[level]] <- k
    keys[[level]] <- nextCue$key
    exits <- rbind(exits, c(counts[[1L]], counts[[2L]]))
    prices <- c(prices, candidatePrice(k, space))
    logSets <- c(logSets, k$logSets)
  }
  list(cues = cues, options = options)
}

# Whether a path that goes on after the tree `o` (its prefix closed by the
# best last cue) might be expected to beat `best`: the best it could do is
# to classify every case the prefix leaves without error, charged for one
# more cue chosen on the `after` cases that the path's next cue leaves.
pathMayGain <- function(o, setup, best, after) {
  L <- nrow(o$exits)
  left <- colSums(o$exits[(L - 1L):L, , drop = FALSE])
  perfect <- o
  perfect$exits <- rbind(o$exits[seq_len(L - 2L), , drop = FALSE], c(left[1L], 0), c(0, left[2L]))
  perfect$classes <- c(o$classes[seq_len(L - 2L)], 1, 0)
  perfect$adaptive <- integer()
  perfect$logSets <- NULL  # the bound charges no set: it stays a bound
  charge <- fanOptimism * (sum(sqrt(rev(cumsum(rev(rowSums(o$exits))))[o$adaptive])) + sqrt(after))
  expectedGoal(perfect, setup, charge) > best + tieTolerance(best)
}

# The goal of the tree that each candidate would make as a cue that is not
# the last: its exit counted as it is, the cases it leaves classified with
# the sensitivity and specificity that the best last cue `last` reaches on
# all the cases still in the tree.
projectedGoals <- function(found, done, last, score) {
  P <- found$P
  N <- found$N
  # with no known positive or no known negative left the last cue's rates
  # are 0/0 and no candidate has a projected goal (a named goal gives NaN
  # for each; a goal function is not asked, as it may refuse such counts)
  if (!(P > 0 && N > 0)) {
    none <- rep(NA_real_, length(found$cand$tp))
    return(list(goal1 = none, goal0 = none))
  }
  if (last$pred == 1) {
    s <- last$tp / P
    t <- (N - last$tn) / N
  } else {
    s <- (P - last$tp) / P
    t <- last$tn / N
  }
  tp <- found$cand$tp
  tn <- found$cand$tn
  lp <- P - tp
  ln <- N - tn
  paid <- done[["paid"]]
  list(
    goal1 = score(done[["hi"]] + tp + s * lp, done[["fa"]] + tn + (1 - t) * ln,
                  done[["mi"]] + (1 - s) * lp, done[["cr"]] + t * ln, paid),
    goal0 = score(done[["hi"]] + s * lp, done[["fa"]] + (1 - t) * ln,
                  done[["mi"]] + tp + (1 - s) * lp, done[["cr"]] + tn + t * ln, paid)
  )
}

# The best candidate by goals g1 (exit class 1) and g0 (exit class 0) that
# isCueAppendable() lets follow the cues of `keys`, as list(k, key).
appendableBest <- function(found, scored, g1, g0, keys, space) {
  while (!is.null(best <- bestCandidate(scored, g1, g0))) {
    k <- candidateOf(found, best$row, best$pred, best$goal, space)
    key <- candidateKey(k, space)
    if (isCueAppendable(key, c(keys, key))) return(list(k = k, key = key))
    if (best$pred == 1) g1[best$row] <- -Inf else g0[best$row] <- -Inf
  }
  NULL
}


# The goal a tree is expected to reach on new cases, from its exits (see
# above): `o$exits` holds the known positives and negatives of each exit
# (the levels in order, then the cases no cue took), `o$classes` each
# exit's class, `o$prices` each cue's price and `o$adaptive` the levels
# whose cues were chosen on the cases still in the tree.
expectedGoal <- function(o, setup, charge = NULL) {
  pos <- o$exits[, 1L]
  neg <- o$exits[, 2L]
  size <- pos + neg
  share <- sum(pos) / sum(size)
  shrunk <- size * (pos + fanShrink * share) / (size + fanShrink)
  shrunk[size == 0] <- 0
  hi <- sum(shrunk[o$classes == 1])
  fa <- sum((size - shrunk)[o$classes == 1])
  mi <- sum(shrunk[o$classes == 0])
  cr <- sum((size - shrunk)[o$classes == 0])
  # the cases still in the tree at each level
  rest <- rev(cumsum(rev(size)))
  if (is.null(charge) && length(o$adaptive)) {
    charge <- fanOptimism * sum(sqrt(rest[o$adaptive]))
  }
  sets <- setCharge(o, rest)
  if (sets > 0) charge <- if (is.null(charge)) sets else charge + sets
  if (!is.null(charge)) {
    charge <- charge / 2
    moved <- min(charge, hi)
    hi <- hi - moved
    mi <- mi + moved
    moved <- min(charge, cr)
    cr <- cr - moved
    fa <- fa + moved
  }
  # every case pays for the cues it passes through, its exit cue included
  upTo <- cumsum(o$prices)
  paid <- sum(size * c(upTo, upTo[length(upTo)]))
  setup$score(hi, fa, mi, cr, paid)
}

# What a tree's cues on sets of levels are charged, in errors: a set chosen
# as the best of S ways to part the levels among n cases is expected to do
# worse on new cases by about the largest of S chance gains, which grows as
# sqrt(n) * sqrt(log(S)) (the tail of the largest of S normal deviates, of
# size sqrt(n)). A threshold is chosen among many cut points too, but
# neighbouring ones take nearly the same cases, and its choice is charged
# by the path's charge alone; so is a set among as few as fanFreeSets, and
# a set among more is charged for the excess. `o$logSets` holds log(S) per
# cue (0 for a cue on one level or a threshold); a cue of the path is
# chosen among the cases still in the tree at its level (`rest`), the
# family's among all of them.
setCharge <- function(o, rest) {
  logSets <- o$logSets
  excess <- sqrt(pmax(logSets, 0)) - sqrt(log(fanFreeSets))
  if (!length(excess) || !any(excess > 0)) return(0)
  at <- seq_along(logSets)
  n <- ifelse(at %in% o$adaptive, rest[at], rest[1L])
  fanSetOptimism * sum(sqrt(n) * pmax(excess, 0))
}
