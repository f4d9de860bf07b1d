#' @include family.R
NULL

# The fan: the default way of growing. Two kinds of trees are made from the
# training cases, and the one expected to do best on new cases is kept.
#
# * The family: the best cue of each of the first `maxCues` predictors,
#   ranked and fitted on all training cases, in every pattern of exit
#   classes, and every prefix of those trees. Cues fitted on all cases
#   carry over to new cases well, above all on small data.
# * A path of cues fitted to the cases still in the tree: at each level the
#   cue and exit class that make the best tree once the cases it leaves are
#   classified as well as the best single cue classifies them now (so a cue
#   that exits early is chosen for what it leaves to the cues after it, not
#   as if it were the last), and each prefix of the path closed by the best
#   last cue on the cases it leaves. Such cues fit large data more closely.
#
# Each tree's goal is estimated from its exits: the known cases of each exit
# are shrunk towards the share of positive cases among all of them, by
# `fanShrink` cases, so that a small exit counts for what it would likely
# do on new cases; and each cue of the path after the first, chosen among
# the m cases still in the tree, is charged fanOptimism * sqrt(m) errors
# (half misses, half false alarms), the optimism of choosing it on those
# cases alone. Of equal estimates the tree with fewer cues is kept.

fanShrink <- 8
fanOptimism <- 0.3
# The family is made of the first four predictors at most: 15 trees.
fanFamilyCues <- 4

# The chosen cues of the fan (cues with flags on `data`).
growFan <- function(setup, data) {
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts)
  on.exit(searchFree(space$state))
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets)
  pairs <- cuePairsFrom(found, space, setup, data, fanFamilyCues)
  options <- familyPrefixLists(pairs)
  # the path commits its cues to the search, so it comes after the family
  path <- fanPath(space, found, setup)
  pathCues <- lapply(path$cues, candidateToCue, space = space, data = data)
  for (m in seq_along(path$lists)) {
    options[[length(options) + 1L]] <- list(
      cues = c(pathCues[path$lists[[m]]$prefix], list(candidateToCue(path$lists[[m]]$last, space, data))),
      adaptive = TRUE)
  }
  if (!length(options)) return(list())
  best <- NULL
  for (o in options) {
    cues <- keepExits(o$cues, setup)
    if (!length(cues)) next
    tree <- treeFromCues(setup, cues, "fan", NULL)
    value <- expectedGoal(tree, setup, if (isTRUE(o$adaptive)) seq_along(cues)[-1L] else integer())
    if (is.null(best) || value > best$value + tolerance ||
        (abs(value - best$value) <= tolerance && length(cues) < length(best$cues))) {
      best <- list(value = value, cues = cues)
    }
  }
  trivial <- trivialGoal(sum(setup$y, na.rm = TRUE), sum(!setup$y, na.rm = TRUE), setup$score)
  if (is.null(best) || !(best$value > trivial$goal + tolerance)) return(list())
  best$cues
}

# Every tree of the family on the first m predictors, for m = 1 to L: cue
# i < m exits to the positive class or, as its complement, to the negative
# one; the last exits to the positive class, the cases it leaves get the
# default class.
familyPrefixLists <- function(pairs) {
  out <- list()
  for (m in seq_along(pairs)) {
    fam <- familyCueLists(pairs[seq_len(m)])
    out <- c(out, lapply(fam$lists, function(cues) list(cues = cues, adaptive = FALSE)))
  }
  out
}

# The path of cues fitted to the cases still in the tree. Returns the
# candidates of its cues (`cues`) and, per level m, the prefix of the first
# m - 1 of them closed by the best last cue (`lists`: prefix indices and
# the last candidate).
fanPath <- function(space, found, setup) {
  score <- setup$score
  done <- noneDone
  cues <- list()
  keys <- list()
  lists <- list()
  level <- 0L
  while (level < setup$maxCues) {
    level <- level + 1L
    if (level > 1L) found <- collectCandidates(space, setup$maxThresholds, setup$levelSets)
    P <- found$P
    N <- found$N
    if (P + N < 2 * setup$minExit) break
    scored <- scoreCandidates(found, done, score, setup$minExit, space)
    if (is.null(scored)) break
    last <- appendableBest(found, scored, scored$goal1, scored$goal0, keys, space)
    if (is.null(last)) break
    lists[[level]] <- list(prefix = seq_along(cues), last = last$k)
    if (level == setup$maxCues) break
    g <- projectedGoals(found, done, last$k, score)
    small <- scored$taken < setup$minExit | P + N - scored$taken < setup$minExit
    g$goal1[small | is.na(g$goal1)] <- -Inf
    g$goal0[small | is.na(g$goal0)] <- -Inf
    nextCue <- appendableBest(found, scored, g$goal1, g$goal0, keys, space)
    if (is.null(nextCue)) break
    k <- nextCue$k
    done <- addTaken(done, k$pred, takeCandidate(space, k, commit = TRUE), P + N,
                     candidatePrice(k, space))
    cues[[level]] <- k
    keys[[level]] <- nextCue$key
  }
  list(cues = cues, lists = lists)
}

# The goal of the tree that each candidate would make as a cue that is not
# the last: its exit counted as it is, the cases it leaves classified with
# the sensitivity and specificity that the best last cue `last` reaches on
# all the cases still in the tree.
projectedGoals <- function(found, done, last, score) {
  P <- found$P
  N <- found$N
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

# The cues of a list that keep every exit at minExit known cases or more:
# walking down the list, a cue whose exit behind the cues kept before it
# would take fewer, or leave fewer behind it, is left out.
keepExits <- function(cues, setup) {
  y <- setup$y
  w <- setup$weights
  known <- !is.na(y)
  weight <- if (is.null(w)) as.numeric(known) else ifelse(known, w, 0)
  alive <- rep(TRUE, length(y))
  left <- sum(weight)
  kept <- list()
  for (k in cues) {
    takes <- alive & k@predicts
    taken <- sum(weight[takes])
    if (taken < setup$minExit || left - taken < setup$minExit) next
    alive <- alive & !k@predicts
    left <- left - taken
    kept[[length(kept) + 1L]] <- k
  }
  kept
}

# The goal a tree is expected to reach on new cases, from its exits (see
# above); `adaptive` are the levels whose cues were chosen on the cases
# still in the tree.
expectedGoal <- function(tree, setup, adaptive = integer()) {
  counts <- exitCounts(tree)
  cues <- tree@vostcues
  classes <- c(vapply(cues, function(k) k@pred, numeric(1)), defaultPred(cues))
  size <- counts[, "pos"] + counts[, "neg"]
  total <- sum(size)
  share <- sum(counts[, "pos"]) / total
  pos <- size * (counts[, "pos"] + fanShrink * share) / (size + fanShrink)
  pos[size == 0] <- 0
  neg <- size - pos
  hi <- sum(pos[classes == 1])
  fa <- sum(neg[classes == 1])
  mi <- sum(pos[classes == 0])
  cr <- sum(neg[classes == 0])
  if (length(adaptive)) {
    # the cases still in the tree at each of those levels
    reach <- rev(cumsum(rev(size)))[adaptive]
    charge <- fanOptimism * sum(sqrt(reach)) / 2
    moved <- min(charge, hi)
    hi <- hi - moved
    mi <- mi + moved
    moved <- min(charge, cr)
    cr <- cr - moved
    fa <- fa + moved
  }
  setup$score(hi, fa, mi, cr, treePaid(tree))
}
