# An offline harness for the fan's choice between its trees. On the splits
# of bench/paper.R and bench/accuracy.R it grows, once per split, every tree
# the fan compares (the family's and the path's) and trees it does not make,
# and keeps per tree its training figures and its held-out balanced
# accuracy; a rule for the choice is then scored on the table without
# growing again (choiceRules()). A rule sees only what the training cases
# say: the expected goal of the tree, its training counts and, with
# choiceFolds, the goal an internal cross-validation gives the same kind of
# tree (its key) grown on the other folds of the training cases.
#
# The trees of a split (column `kind`); todaysRule() is the fan's choice
# before it took the charged family and the lookahead paths:
# * "family": the family on the first four predictors' pairs ranked by
#   their goal alone, every pattern of exit classes and prefix (key
#   "family m p", as the fan made it before it ranked them charged).
# * "charged0.3", "charged0.6", "charged1.2": the same family on the
#   predictors ranked by their goal less lambda * sqrt(n) * (sqrt(log T) -
#   sqrt(log 7)) errors (chargedPairs(); the fan's ranking is lambda 0.3).
# * "subset": trees of the family's pairs on any subset of the first six
#   predictors' pairs, at most maxCues of them (a tree that skips a
#   predictor the family keeps).
# * "path": the fan's path, each prefix closed by its best last cue (its
#   stopping rule judged against the plain family's best tree).
# * "lookahead j": a path whose first cue is the j-th best first cue by the
#   path's projected goal (of another predictor than the better ones), then
#   grown as the path (a one-step lookahead over the first cue).
# * "wholegoal": a path whose cue at each level is, of the ten best by the
#   projected goal, the one whose closed tree has the best expected goal.
# * "greedy6", "greedy10": the family on pairs chosen one by one among the
#   first 6 or 10 predictors by the charged rank, each the one whose family
#   trees with the pairs before it (trees that keep it) reach the best
#   expected goal.
# * "shrunk2", "shrunk8" (and "shrunk2 lookahead2" ...): the path and its
#   lookahead paths with their last and next cues picked on exit counts
#   drawn towards the share of positives still in the tree by 2 or 8 cases.
# Each row keeps its tree's exits, classes, adaptive levels and set sizes
# (column `tree`) and training counts, for rules that weigh them otherwise
# (bench/choice-rules.R).
#
# Run from the top of the checkout:
#   Rscript bench/choice.R            # both benchmarks, writes bench/.cache/choice-*.rds
# Settings (set before sourcing): choiceBenchmarks (c("paper", "accuracy")),
# choiceReps (list(paper = 100, accuracy = 30)), choiceFolds (NULL: no
# internal cross-validation; 5: five folds), benchCores (3).
source("tools/setup.R")
source("bench/heldout.R")
if (!isFALSE(setting("choiceInstall", TRUE))) installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/paper-datasets.R")
source("bench/datasets.R")

# Functions that run inside the package's namespace (they use its internals).
choiceInternals <- local({
  # The path of fanPath() with its first cue given (`first`, a candidate) or,
  # with `whole`, each cue the best of the `whole` best by the projected goal
  # by the expected goal of its closed tree.
  # With `shrinkPick` s > 0, the path's last and next cues are picked by
  # goals on their exits' counts drawn towards the share of positives still
  # in the tree by s cases, as expectedGoal() draws a tree's exits.
  shrinkFound <- function(found, s) {
    if (s <= 0) return(found)
    c0 <- found$cand
    size <- c0$tp + c0$tn
    share <- found$P / (found$P + found$N)
    tp <- ifelse(size > 0, size * (c0$tp + s * share) / (size + s), 0)
    found$cand$tp <- tp
    found$cand$tn <- size - tp
    found
  }
  pathFrom <- function(space, found, setup, best = -Inf, first = NULL, whole = 0L, shrinkPick = 0) {
    score <- setup$score
    done <- noneDone
    cues <- list(); keys <- list()
    exits <- matrix(0, 0L, 2L)
    prices <- numeric(); logSets <- numeric()
    options <- list()
    level <- 0L; falls <- 0L; previous <- -Inf
    while (level < setup$maxCues) {
      level <- level + 1L
      if (level > 1L) {
        found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, score, done,
                                   missing = fanMissing)
      }
      P <- found$P; N <- found$N
      if (P + N < 2 * setup$minExit) break
      picking <- shrinkFound(found, shrinkPick)
      scored <- scoreCandidates(picking, done, score, setup$minExit, space)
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
      options[[level]]$value <- expectedGoal(options[[level]], setup)
      if (level == setup$maxCues) break
      best <- max(best, options[[level]]$value)
      g <- projectedGoals(picking, done, k, score)
      small <- scored$taken < setup$minExit | P + N - scored$taken < setup$minExit
      g$goal1[small | is.na(g$goal1)] <- -Inf
      g$goal0[small | is.na(g$goal0)] <- -Inf
      if (level == 1L && !is.null(first)) {
        nextCue <- list(k = first, key = candidateKey(first, space))
      } else if (whole > 0L) {
        nextCue <- wholeBest(found, scored, g, keys, space, setup, whole, done, cues, exits, prices,
                             logSets, level)
      } else {
        nextCue <- appendableBest(found, scored, g$goal1, g$goal0, keys, space)
      }
      if (is.null(nextCue)) break
      k <- nextCue$k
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

  # The `n` best appendable candidates by the projected goals g, each of
  # another predictor than the ones before.
  bestFew <- function(found, scored, g, keys, space, n) {
    g1 <- g$goal1; g0 <- g$goal0
    out <- list()
    while (length(out) < n) {
      b <- appendableBest(found, scored, g1, g0, keys, space)
      if (is.null(b)) break
      out[[length(out) + 1L]] <- b
      same <- space$owner[found$cand$column] == space$owner[b$k$column]
      g1[same] <- -Inf; g0[same] <- -Inf
    }
    out
  }

  # Of the n best next cues by the projected goal, the one whose tree, the
  # cues so far, it, and the best last cue on what it leaves, has the best
  # expected goal (found on the search: each is taken and given back).
  wholeBest <- function(found, scored, g, keys, space, setup, n, done, cues, exits, prices, logSets,
                        level) {
    few <- bestFew(found, scored, g, keys, space, n)
    if (length(few) <= 1L) return(if (length(few)) few[[1L]])
    values <- vapply(few, function(b) {
      k <- b$k
      mark <- searchMark(space$state)
      on.exit(searchRestore(space$state, mark))
      P <- found$P; N <- found$N
      counts <- takeCandidate(space, k, commit = TRUE)
      d <- addTaken(done, k$pred, counts, P + N, candidatePrice(k, space))
      f2 <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, setup$score, d,
                              missing = fanMissing)
      s2 <- scoreCandidates(f2, d, setup$score, setup$minExit, space)
      if (is.null(s2)) return(-Inf)
      l2 <- appendableBest(f2, s2, s2$goal1, s2$goal0, c(keys, list(b$key)), space)
      if (is.null(l2)) return(-Inf)
      t2 <- c(l2$k$tp, l2$k$tn)
      o <- list(exits = rbind(exits, c(counts[[1L]], counts[[2L]]), t2, c(f2$P, f2$N) - t2),
                classes = c(vapply(cues, function(c) c$pred, numeric(1)), k$pred, l2$k$pred, 1 - l2$k$pred),
                prices = c(prices, candidatePrice(k, space), candidatePrice(l2$k, space)),
                adaptive = seq_len(level + 1L)[-1L], logSets = c(logSets, k$logSets, l2$k$logSets))
      expectedGoal(o, setup)
    }, numeric(1))
    few[[which.max(values)]]
  }

  # The family's pairs with the predictors ranked by their best cue's goal
  # less a charge for the cut points or sets it was chosen among (lambda *
  # sqrt(n) * (sqrt(log T) - sqrt(log 7)) errors, as the set charge, T the
  # threshold choices or sets of the predictor), the first `most` of them.
  chargedPairs <- function(found, space, setup, most, toCue, lambda) {
    ranked <- rankCandidates(found, noneDone, setup$score, setup$minExit, space)
    if (is.null(ranked)) return(list())
    c0 <- found$cand
    owner <- space$owner[c0$column[ranked$row]]
    first <- which(!duplicated(owner))
    P <- found$P; N <- found$N
    logChoices <- vapply(first, function(i) {
      r <- ranked$row[i]
      if (c0$test[r] %in% c("<=", ">=")) log(max(1, sum(c0$column == c0$column[r] & c0$test == "<=" & !c0$missing)))
      else c0$logSets[r]
    }, 0)
    errors <- lambda * sqrt(P + N) * pmax(0, sqrt(pmax(logChoices, 0)) - sqrt(log(fanFreeSets)))
    charged <- ranked$goal[first] - errors * (1 / P + 1 / N) / 4
    first <- first[order(-charged, seq_along(first))]
    first <- first[seq_len(min(length(first), most))]
    lapply(first, function(i) {
      k <- candidateAt(found, ranked, i, space)
      other <- complementCandidate(k, found, ranked$row[i], space)
      one <- toCue(k); two <- toCue(other)
      pair <- if (k$pred == 1) list(positive = one, negative = two) else list(positive = two, negative = one)
      pair$logSets <- k$logSets
      pair
    })
  }

  # The family's pairs chosen one by one: of the first `pool` predictors
  # by the charged rank, the next pair is the one whose family trees with
  # the pairs before it (trees that use it) reach the best expected goal.
  greedyPairs <- function(found, space, setup, data, most, pool, toCue) {
    wide <- setup
    wide$maxCues <- pool
    cand <- cuePairsFrom(found, space, wide, NULL, pool, toCue, charged = TRUE)
    if (!length(cand)) return(list())
    chosen <- list()
    left <- seq_along(cand)
    while (length(chosen) < most && length(left)) {
      m <- length(chosen) + 1L
      values <- vapply(left, function(j) {
        pairs <- c(chosen, cand[j])
        opts <- familyOptions(pairs, pairGroups(pairs, setup, data), setup, space)
        opts <- Filter(function(o) startsWith(o$key, sprintf("family %d ", m)) && o$kept[m], opts)
        if (!length(opts)) return(-Inf)
        max(vapply(opts, expectedGoal, 0, setup = setup))
      }, 0)
      if (!any(is.finite(values))) break
      j <- left[which.max(values)]
      chosen[[m]] <- cand[[j]]
      left <- setdiff(left, j)
    }
    chosen
  }

  # Every tree of the kinds above on one training set, as a list of
  # list(kind, key, cues, value, train = c(hi, fa, mi, cr)).
  candidates <- function(formula, data, positive, maxCues = 4) {
    # the call reads its data here, as growTree(formula, data) would
    call <- quote(growTree(formula = formula, data = data))
    frame <- treeFrame(formula, call, environment(), positive)
    data <- frame$data
    setup <- growingSetup(frame, maxCues, "bacc", 0.5, defaultCost, positive, 256, 1, TRUE, NULL)
    space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts, setup$weights)
    on.exit(searchFree(space$state))
    toCue <- function(k) candidateToCue(k, space, data, flags = FALSE)
    found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, setup$score,
                               missing = fanMissing)
    out <- list()
    add <- function(kind, key, cues, o) {
      e <- o$exits
      cls <- o$classes
      train <- c(sum(e[cls == 1, 1]), sum(e[cls == 1, 2]), sum(e[cls == 0, 1]), sum(e[cls == 0, 2]))
      out[[length(out) + 1L]] <<- list(kind = kind, key = key, cues = cues,
                                       value = if (is.null(o$value)) expectedGoal(o, setup) else o$value,
                                       train = train,
                                       tree = list(exits = o$exits, classes = cls, adaptive = o$adaptive,
                                                   logSets = if (is.null(o$logSets)) numeric() else o$logSets))
    }
    # the family as the fan makes it
    pairs <- cuePairsFrom(found, space, setup, NULL, fanFamilyCues, toCue)
    if (length(pairs)) {
      for (o in familyOptions(pairs, pairGroups(pairs, setup, data), setup, space)) {
        add("family", o$key, o$cues, o)
      }
    }
    # the family on predictors ranked by their charged goal
    for (lambda in c(0.3, 0.6, 1.2)) {
      cp <- chargedPairs(found, space, setup, fanFamilyCues, toCue, lambda)
      if (length(cp)) {
        for (o in familyOptions(cp, pairGroups(cp, setup, data), setup, space)) {
          add(sprintf("charged%.1f", lambda), sprintf("charged%.1f %s", lambda, o$key), o$cues, o)
        }
      }
    }
    # the charged family's predictors in every order, the rank's own first
    # (kind "orders", key "orders <order> family m p"): the exits' order
    # chosen by the goal of the whole tree rather than by each cue's own
    cp <- cuePairsFrom(found, space, setup, NULL, fanFamilyCues, toCue, charged = TRUE)
    if (length(cp) > 1L) {
      for (perm in orderings(length(cp))) {
        pp <- cp[perm]
        for (o in familyOptions(pp, pairGroups(pp, setup, data), setup, space)) {
          add("orders", sprintf("orders %s %s", paste(perm, collapse = ""), o$key), o$cues, o)
        }
      }
    }
    # the family of pairs chosen one by one among the first 6 or 10
    for (pool in c(6L, 10L)) {
      gp <- greedyPairs(found, space, setup, data, fanFamilyCues, pool, toCue)
      if (length(gp)) {
        for (o in familyOptions(gp, pairGroups(gp, setup, data), setup, space)) {
          add(sprintf("greedy%d", pool), sprintf("greedy%d %s", pool, o$key), o$cues, o)
        }
      }
    }
    # subsets of the first six pairs
    wide <- setup
    wide$maxCues <- 6
    pairs6 <- cuePairsFrom(found, space, wide, NULL, 6, toCue)
    L <- length(pairs6)
    if (L) {
      groups <- pairGroups(pairs6, setup, data)
      state <- as.integer(rownames(groups))
      digits <- lapply(seq_len(L), function(i) (state %/% 3L^(i - 1L)) %% 3L)
      logSets <- vapply(pairs6, function(p) if (is.null(p$logSets)) 0 else p$logSets, numeric(1))
      seen <- character()
      for (s in seq_len(2^L - 1L)) {
        used <- which(bitwAnd(s, bitwShiftL(1L, seq_len(L) - 1L)) != 0L)
        if (length(used) > maxCues) next
        m <- length(used)
        for (p in seq_len(2^(m - 1L)) - 1L) {
          takes <- rep(3L, L)
          takes[used] <- c(ifelse(bitwAnd(p, bitwShiftL(1L, seq_len(m - 1L) - 1L)) != 0L, 1L, 2L), 1L)
          takes[used[m]] <- 1L
          ge <- groupExits(takes, digits, groups, setup$minExit, outcome = TRUE)
          if (is.null(ge) || ge$outcome %in% seen) next
          seen <- c(seen, ge$outcome)
          kept <- which(ge$kept)
          o <- list(exits = ge$exits, classes = ge$classes, adaptive = integer(),
                    prices = numeric(length(kept)), logSets = logSets[kept])
          cues <- lapply(kept, function(i) if (ge$takes[i] == 1L) pairs6[[i]]$positive else pairs6[[i]]$negative)
          add("subset", sprintf("subset %s %s", paste(used, collapse = ","), paste(ge$takes[kept], collapse = "")),
              cues, o)
        }
      }
    }
    fam <- vapply(out, function(o) o$kind == "family", NA)
    best <- if (any(fam)) max(vapply(out[fam], function(o) o$value, 0)) else -Inf
    pathCues <- function(path, kind) {
      for (o in path$options) {
        add(kind, paste(kind, o$key), lapply(c(path$cues[o$prefix], list(o$last)), toCue), o)
      }
    }
    mark <- searchMark(space$state)
    pathCues(pathFrom(space, found, setup, best), "path")
    searchRestore(space$state, mark)
    # the first cues of the lookahead paths
    scored <- scoreCandidates(found, noneDone, setup$score, setup$minExit, space)
    if (!is.null(scored)) {
      last <- appendableBest(found, scored, scored$goal1, scored$goal0, list(), space)
      if (!is.null(last)) {
        g <- projectedGoals(found, noneDone, last$k, setup$score)
        small <- scored$taken < setup$minExit | found$P + found$N - scored$taken < setup$minExit
        g$goal1[small | is.na(g$goal1)] <- -Inf
        g$goal0[small | is.na(g$goal0)] <- -Inf
        few <- bestFew(found, scored, g, list(), space, 3L)
        for (j in seq_along(few)[-1L]) {
          pathCues(pathFrom(space, found, setup, best, first = few[[j]]$k), sprintf("lookahead%d", j))
          searchRestore(space$state, mark)
        }
      }
    }
    pathCues(pathFrom(space, found, setup, best, whole = 10L), "wholegoal")
    searchRestore(space$state, mark)
    # paths whose cues are picked on shrunk exit counts, with their lookahead
    for (s in c(2, 8)) {
      pathCues(pathFrom(space, found, setup, best, shrinkPick = s), sprintf("shrunk%g", s))
      searchRestore(space$state, mark)
      if (!is.null(scored) && !is.null(last)) {
        for (j in seq_along(few)[-1L]) {
          pathCues(pathFrom(space, found, setup, best, first = few[[j]]$k, shrinkPick = s),
                   sprintf("shrunk%g lookahead%d", s, j))
          searchRestore(space$state, mark)
        }
      }
    }
    searchForget(space$state, mark)
    out
  }
  # every order of 1:n, 1:n first
  orderings <- function(n) {
    if (n == 1L) return(list(1L))
    out <- list()
    for (rest in orderings(n - 1L)) for (at in rev(seq_len(n))) out[[length(out) + 1L]] <- append(rest, n, at - 1L)
    out
  }
  # one environment whose parent is the namespace, so they see each other
  inside <- new.env(parent = asNamespace("zoroze"))
  for (name in c("orderings", "shrinkFound", "pathFrom", "bestFew", "wholeBest", "chargedPairs", "greedyPairs", "candidates")) {
    fun <- get(name)
    environment(fun) <- inside
    assign(name, fun, inside)
  }
  list(candidates = inside$candidates)
})

# The counts (hi, fa, mi, cr) of a cue list on cases `data` of truth `truth`.
cueListCounts <- function(cues, data, truth) {
  level <- zoroze:::cueExits(cues, data)
  preds <- vapply(cues, function(k) k@pred, numeric(1))
  cls <- c(1 - preds[length(preds)], preds)[level + 1L]
  known <- !is.na(truth)
  y <- truth[known]; cls <- cls[known]
  c(sum(y & cls == 1), sum(!y & cls == 1), sum(y & cls == 0), sum(!y & cls == 0))
}
bacc4 <- function(x) (x[1] / (x[1] + x[3]) + x[4] / (x[2] + x[4])) / 2

# One split: every candidate's key, kind, cues, expected goal, training and
# held-out counts; with `folds`, the pooled held-out counts per key of the
# trees grown on the other folds of the training cases.
choiceSplit <- function(f, tr, te, response, positive, folds = NULL, seed) {
  cand <- choiceInternals$candidates(f, tr, positive)
  truth <- te[[response]] == positive
  rows <- lapply(cand, function(k) {
    data.frame(kind = k$kind, key = k$key, cues = length(k$cues), value = k$value,
               trainBacc = bacc4(k$train), testBacc = bacc4(cueListCounts(k$cues, te, truth)),
               hi = k$train[1], fa = k$train[2], mi = k$train[3], cr = k$train[4])
  })
  out <- do.call(rbind, rows)
  # each tree's exits, classes, adaptive levels and set sizes, for rules
  # that weigh its exits otherwise than expectedGoal() does
  out$tree <- lapply(cand, function(k) k$tree)
  if (!is.null(folds)) {
    set.seed(seed)
    y <- tr[[response]] == positive
    fold <- zoroze:::stratifiedFolds(y, folds)
    pooled <- list()
    for (i in seq_len(folds)) {
      inner <- suppressWarnings(choiceInternals$candidates(f, tr[fold != i, ], positive))
      # each procedure's choice among the fold's trees counts under its name too
      keys <- vapply(inner, function(k) k$key, "")
      picks <- lapply(choiceProcedures, function(proc) proc(inner))
      for (name in names(picks)[lengths(picks) > 0L]) {
        keys[length(keys) + 1L] <- name
        inner[[length(inner) + 1L]] <- list(key = name, cues = inner[[picks[[name]]]]$cues)
      }
      for (k in inner) {
        counts <- cueListCounts(k$cues, tr[fold == i, ], y[fold == i])
        pooled[[k$key]] <- if (is.null(pooled[[k$key]])) counts else pooled[[k$key]] + counts
      }
      # a key some fold lacks has no pooled figure
      pooled <- pooled[names(pooled) %in% keys]
    }
    # and each procedure's pooled figure, the same on every row of the split
    for (name in names(choiceProcedures)) {
      out[[sub("proc ", "cv.", name, fixed = TRUE)]] <-
        if (is.null(pooled[[name]])) NA_real_ else bacc4(pooled[[name]])
    }
    cv <- vapply(out$key, function(k) if (is.null(pooled[[k]])) NA_real_ else bacc4(pooled[[k]]), 0)
    out$cvBacc <- unname(cv)
  }
  out
}

# Procedures that choose one of a split's trees (a list as candidates()
# makes it) by their expected goal: the best among some kinds, of equal ones
# the fewer cues. Their pooled figures on the folds tell which procedure to
# trust on this data set.
egAmong <- function(kinds) function(cand) {
  rows <- which(vapply(cand, function(k) k$kind %in% kinds, NA))
  if (!length(rows)) return(integer())
  v <- vapply(cand[rows], function(k) k$value, 0)
  best <- rows[v >= max(v) - 1e-12]
  best[which.min(vapply(cand[best], function(k) length(k$cues), 0))]
}
choiceProcedures <- list(
  "proc today" = egAmong(c("family", "path")),
  "proc family" = egAmong("family"),
  "proc path" = egAmong("path"),
  "proc subset" = egAmong(c("family", "subset")),
  "proc lookahead" = egAmong(c("path", "lookahead2", "lookahead3")),
  "proc wholegoal" = egAmong("wholegoal")
)

choiceRun <- function(benchmark, reps, folds = NULL) {
  sets <- if (benchmark == "paper") paperSets() else c(dataSets(), largeDataSets())
  trainShare <- 200 / 532
  trainRows <- if (benchmark == "paper") {
    function(data, set, seed) { set.seed(seed); sample.int(nrow(data), floor(nrow(data) / 2)) }
  } else {
    function(data, set, seed) {
      isPositive <- data[[set$response]] == set$positive
      set.seed(seed)
      c(sample(which(isPositive), round(trainShare * sum(isPositive))),
        sample(which(!isPositive), round(trainShare * sum(!isPositive))))
    }
  }
  seedOf <- if (benchmark == "paper") function(i) i else function(i) 1000 + i
  jobs <- expand.grid(split = seq_len(reps), set = names(sets), stringsAsFactors = FALSE)
  # the slow sets first, so the cores stay busy to the end
  jobs <- jobs[order(-vapply(jobs$set, function(s) nrow(sets[[s]]$data), 0)), ]
  res <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    zoroze::setThreads(1)
    set <- sets[[jobs$set[j]]]
    seed <- seedOf(jobs$split[j])
    data <- set$data[!is.na(set$data[[set$response]]), ]
    rows <- trainRows(data, set, seed)
    f <- stats::as.formula(paste(set$response, "~ ."))
    r <- choiceSplit(f, data[rows, ], data[-rows, ], set$response, set$positive, folds, seed)
    cbind(set = jobs$set[j], split = jobs$split[j], r)
  }, mc.cores = setting("benchCores", 3L), mc.preschedule = FALSE)
  failed <- vapply(res, inherits, logical(1), "try-error")
  if (any(failed)) stop("a split failed: ", res[[which(failed)[1]]])
  do.call(rbind, res)
}

# The held-out balanced accuracy per data set (and the mean) of a rule: a
# function(split table) giving the row it chooses of one split's candidates.
choiceRules <- function(table, rule) {
  parts <- split(table, list(table$set, table$split), drop = TRUE)
  chosen <- do.call(rbind, lapply(parts, function(p) p[rule(p), c("set", "split", "testBacc")]))
  perSet <- tapply(chosen$testBacc, chosen$set, mean)
  c(perSet, mean = mean(perSet))
}

# Today's rule: the best expected goal among the family's and the path's
# trees, of equal ones the fewer cues (ties as the fan breaks them).
todaysRule <- function(kinds = c("family", "path")) function(p) {
  rows <- which(p$kind %in% kinds)
  best <- NULL
  for (i in rows) {
    v <- p$value[i]
    tol <- 1e-12 * max(1, abs(if (is.null(best)) v else p$value[best]))
    if (is.null(best) || v > p$value[best] + tol || (abs(v - p$value[best]) <= tol && p$cues[i] < p$cues[best])) best <- i
  }
  best
}

if (sys.nframe() == 0L || isTRUE(setting("choiceMain", FALSE))) {
  benchmarks <- setting("choiceBenchmarks", c("paper", "accuracy"))
  reps <- setting("choiceReps", list(paper = 100, accuracy = 30))
  folds <- setting("choiceFolds", NULL)
  for (b in benchmarks) {
    t0 <- Sys.time()
    table <- choiceRun(b, reps[[b]], folds)
    dir.create("bench/.cache", showWarnings = FALSE)
    file <- sprintf("bench/.cache/choice-%s-%d%s.rds", b, reps[[b]], if (is.null(folds)) "" else "-cv")
    saveRDS(table, file)
    cat(sprintf("%s: %d splits in %.1f min (load %s), %s\n", b, length(unique(paste(table$set, table$split))),
                as.numeric(difftime(Sys.time(), t0, units = "mins")),
                paste(readLines("/proc/loadavg", warn = FALSE), collapse = ""), file))
    print(round(choiceRules(table, todaysRule()), 3))
  }
}
