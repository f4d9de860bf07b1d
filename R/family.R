#' @include grow.R
NULL

#' A family of fast-and-frugal trees along the sensitivity and specificity
#' trade-off
#'
#' The predictors are ranked by the goal of their best single cue on all
#' training cases, and the best cues of the first `maxCues` predictors make
#' the trees: one tree for every pattern of exit classes of the first
#' `maxCues - 1` cues (each cue exits to the positive class, or, as its
#' complement, to the negative class), the last cue exiting to the positive
#' class and its complement to the default. So `maxCues` cues give
#' `2^(maxCues - 1)` trees, from trees that exit to the negative class
#' early (specific) to trees that exit to the positive class early
#' (sensitive). Each is scored by the native evaluation.
#'
#' Every exit of every tree takes at least `minExit` training cases with a
#' known class, as in [growTree()]: walking down a pattern's cues, a cue
#' whose exit behind the cues kept before it would take fewer, or leave
#' fewer behind it, is left out of that tree. Patterns that lose the same
#' cues may so make the same tree (the same class and number of cues
#' used for every case), which the family holds once (under the first such pattern), so a family may have fewer than `2^(maxCues - 1)` trees.
#' More than 4,096 trees (`maxCues` above 13) are refused before any is
#' made; in an interactive session a family of 256 trees or more shows a
#' progress bar.
#'
#' @inheritParams growTree
#' @param maxCues The largest number of cues of a tree.
#' @param minExit The fewest training cases with a known class that every
#'   exit must take (with `weights`, the least sum of their weights): 6
#'   cases by default, and on data sets under 18 known cases a third of them
#'   (rounded down), but at least 2.
#' @param folds `NULL`, or a number of folds (at least 2) to choose the best
#'   tree by its cross-validated goal rather than by its training goal: the
#'   family is grown on all folds but one and its trees scored on the one
#'   left out, the counts pooled over the folds per pattern of exit classes.
#'   The folds are stratified by class and drawn with R's random number
#'   generator (use [set.seed()] for a repeatable choice). The pooled figures
#'   are kept in `stats` (`cv.sens`, `cv.spec`, `cv.bacc`, `cv.goal`) and
#'   printed beside the training ones.
#' @return An `fftrees` object: the list of its trees (the scored `fftree`
#'   objects, from the most specific to the most sensitive), so that `for`,
#'   [lapply()], [Map()] and `purrr::map()` visit the trees, with the fields
#'   read with `$`: `trees` (the same trees as a plain list), `stats` (a data
#'   frame, one row per tree: `tree`, `sens`, `spec`, `bacc`, `acc`, `mcu`,
#'   `goal` (the goal's value, to be maximised: for the `"cost"` goal minus
#'   the mean cost per case, which printing shows as `cost`) and the counts
#'   `hi`, `fa`, `mi`, `cr`; with `folds` also the cross-validated figures),
#'   `best` (the number of the best tree for the goal), `goal` (the goal's
#'   name), `criterion` and, with `folds`, `folds`. `x[[i]]` is tree `i`,
#'   `summary(x)` the table, `plot(x)` the trees in ROC space.
#' @examples
#' fam <- growTrees(type ~ ., MASS::Pima.tr, positive = "Yes", maxCues = 3)
#' fam
#' fam[[fam$best]]
#' summary(fam)
#' @export
growTrees <- function(formula, data, subset, weights, na.action = stats::na.pass, maxCues = 4,
                      goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                      cost = defaultCost, positive = NULL, maxThresholds = 256,
                      minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL) {
  call <- match.call()
  if (!missing(data) && inherits(data, "tbl_sql")) {
    return(growTreesTable(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                          minExit, levelSets, cueCosts, folds, call = call,
                          rows = tableRowArguments(call, na.action, parent.frame())))
  }
  frame <- treeFrame(formula, call, parent.frame(), positive)
  data <- frame$data
  setup <- growingSetup(frame, maxCues, goal, sens.w, cost, positive, maxThresholds,
                        minExit, levelSets, cueCosts)
  checkExitRoom(setup)
  if (!is.null(folds)) checkFolds(folds, setup$y)
  # the family's fields as a plain list, made into the object once at the end
  fam <- familyParts(familyTrees(setup, data, call, frame), setup)
  if (!is.null(folds) && length(fam$trees) > 1L) {
    fam <- withFoldFigures(fam, familyFoldCounts(setup, data, folds), setup$score, folds)
  }
  familyObject(fam$trees, stats = fam$stats, best = fam$best, goal = fam$goal,
               criterion = fam$criterion, folds = fam$folds)
}

# The cue lists of the family's trees on the training data `data` and their
# patterns of exit classes (see familyKeptLists(); with `once` FALSE one
# per pattern), or NULL where no predictor has a cue. The native family
# (nativeFamily()) makes them for every named goal on data without cases of
# weight 0, as the native fan does; the R code, the reference, otherwise and
# under options(zoroze.family = "R"). The cues have their flags on `data`
# when `flags` is TRUE. With `lists` FALSE the native family gives, instead
# of `lists`, each list's cue numbers (`ids`) and its cues (`made`, of the
# numbers `used`), from which zoroze_familyTrees makes the lists.
familyLists <- function(setup, data, once = TRUE, flags = TRUE, check = TRUE, lists = TRUE) {
  if (nativeFanFits(setup) && !identical(getOption("zoroze.family"), "R")) {
    fam <- nativeFamily(setup, data, once, flags, check, lists)
    if (!identical(fam, "too many")) return(fam)
  }
  pairs <- rankedCuePairs(setup, data)
  if (check) checkFamilySize(length(pairs))
  if (!length(pairs)) return(NULL)
  familyKeptLists(pairs, flagGroups(pairs, setup), setup$minExit, once)
}

# familyLists() by the native family (zoroze_familyGrow in src/fan.cpp),
# which ranks the candidates, pairs the cues, counts the cases in groups,
# keeps the trees as rankedCuePairs() and familyKeptLists() do and makes the
# cues the trees use (those candidateToCue() would make of plain numbers,
# dates, factors and logicals; R makes the others). It makes no tree of more
# pairs than the largest family allowed (and, unchecked, than the R code
# counts in groups): "too many" then.
nativeFamily <- function(setup, data, once, flags, check, lists = TRUE) {
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts, setup$weights)
  on.exit(searchFree(space$state))
  settings <- nativeFanSettings(space, setup)
  settings[c("missing", "familyCues")] <- list(FALSE, as.double(setup$maxCues))
  most <- if (check) familyMostPairs else 19L
  source <- list(info = space$info, owner = space$owner, data = data, weights = space$weights,
                 proto = cueProto(), flags = flags)
  got <- .Call(zoroze_familyGrow, space$state, settings, most, once, source)
  L <- got$size
  if (check && L > familyMostPairs) checkFamilySize(L)
  if (!L) return(NULL)
  if (L > most) return("too many")
  # each cue used by a tree is made once: +i the positive cue of pair i, -i its complement
  if (!is.null(got$pairs)) got$made <- familyCuesInR(got$made, got$pairs, got$used, space, data, flags)
  if (!lists) return(got)
  list(lists = lapply(got$ids, function(ids) got$made[match(ids, got$used)]), patterns = got$patterns)
}

# The cues of the candidates `used` of the native family's `pairs` (+i the
# positive candidate of pair i, -i its negative one), as candidateToCue()
# makes them: those on plain numbers, dates, factors and logicals in one
# native call (zoroze_familyCues in src/cue_values.cpp), the others by
# candidateToCue().
familyCues <- function(pairs, used, space, data, flags) {
  made <- .Call(zoroze_familyCues, pairs, used, space$info, space$owner, data, space$weights,
                cueProto(), flags)
  familyCuesInR(made, pairs, used, space, data, flags)
}

# `made`, the cues of familyCues() made natively, with those left NULL made
# by candidateToCue().
familyCuesInR <- function(made, pairs, used, space, data, flags) {
  for (j in which(vapply(made, is.null, NA))) {
    i <- used[j]
    k <- if (i > 0) pairs[[i]]$positive else pairs[[-i]]$negative
    made[[j]] <- candidateToCue(k, space, data, flags = flags)
  }
  made
}

# The ranked cues of the family: for each of the best predictors the cue
# that exits to the positive class and its complement, which exits to the
# negative class.
rankedCuePairs <- function(setup, data) {
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts, setup$weights)
  on.exit(searchFree(space$state))
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit, setup$score)
  cuePairsFrom(found, space, setup, data)
}

# The same from the candidates `found` of a search on all training cases.
# With `charged`, the predictors are ranked by their best cue's goal less
# the charge of choosing it (chargedOrder(), as the fan ranks them).
cuePairsFrom <- function(found, space, setup, data, most = setup$maxCues,
                         toCue = function(k) candidateToCue(k, space, data), charged = FALSE) {
  ranked <- rankCandidates(found, noneDone, setup$score, setup$minExit, space)
  if (is.null(ranked)) return(list())
  owner <- space$owner[found$cand$column[ranked$row]]
  first <- which(!duplicated(owner))
  if (charged) first <- first[chargedOrder(found, ranked, first, setup, space)]
  first <- first[seq_len(min(length(first), setup$maxCues, most))]
  lapply(first, function(i) {
    k <- candidateAt(found, ranked, i, space)
    other <- complementCandidate(k, found, ranked$row[i], space)
    one <- toCue(k)
    two <- toCue(other)
    # both cues of a pair come of the same search
    pair <- if (k$pred == 1) list(positive = one, negative = two) else list(positive = two, negative = one)
    pair$logSets <- k$logSets
    pair
  })
}

# The cue that takes what a candidate leaves (of the cases with a known
# value), with the other exit class.
complementCandidate <- function(k, found, row, space) {
  other <- k
  other$pred <- 1 - k$pred
  other$missing <- FALSE
  mate <- found$cand$mate[row]
  if (!is.na(mate)) {
    other$test <- found$cand$test[mate]
    other$split <- found$cand$split[mate]
    info <- space$info[[space$owner[k$column]]]
    if (info$kind == "ordered") {
      other$split <- orderedSplit(if (other$test == "<=") k$split - 1 else k$split + 1,
                                  other$test, info$levels)
    }
  } else {
    levels <- seq_along(space$info[[space$owner[k$column]]]$levels)
    other$codes <- setdiff(levels, k$codes)
    other$test <- "=="
  }
  other
}

# Cue lists of the family, one per pattern of exit classes: bit i - 1 of
# the pattern set means cue i exits to the positive class.
familyCueLists <- function(pairs) {
  L <- length(pairs)
  if (!L) return(list())
  patterns <- seq_len(2^(L - 1L)) - 1L
  lists <- lapply(patterns, function(p) {
    lapply(seq_len(L), function(i) {
      if (i == L || bitwAnd(p, bitwShiftL(1L, i - 1L)) != 0L) pairs[[i]]$positive else pairs[[i]]$negative
    })
  })
  list(patterns = patterns, lists = lists)
}

# The scored trees of the family on the training data, with their patterns
# of exit classes and, when scored natively without weights, their figures
# (`counts`, as countFigures() finds them); the trees keep what they keep of
# the model frame `frame` (framedTree()).
familyTrees <- function(setup, data, call, frame) {
  fam <- familyLists(setup, data, lists = FALSE)
  if (is.null(fam)) fam <- list(lists = list(list()), patterns = 0L)
  count <- length(fam$patterns)
  # every tree has the same slots but its cues and statistics: they are set
  # once, on a tree without cues that each tree copies, in one native call
  # (as made() and framedTree() set them)
  slots <- list(criterion = setup$crit, goal = if (is.function(setup$goal)) "custom" else setup$goal,
                goalFunction = if (is.function(setup$goal)) setup$goal,
                algorithm = "family", sens.w = setup$sens.w, cost = setup$cost,
                cueCosts = setup$cueCosts, call = call,
                weights = if (is.null(setup$weights)) numeric() else setup$weights,
                terms = frame$terms, classes = frame$classes, naAction = frame$naAction)
  base <- .Call(zoroze_madeObject, madeProto("fftree"), slots)
  native <- !is.null(fam$ids)
  lists <- if (native) fam$ids else fam$lists
  trivial <- if (!all(lengths(lists))) trivialCues(setup$y, setup$score, setup$weights)
  if (count < 256 || !interactive()) {
    # without a progress bar, every tree scored in one native call, which
    # also finds each tree's figures but the goal (countFigures()); for a
    # named goal without weights and cue costs also the goal and the table of
    # familyParts()
    goal <- if (is.null(setup$weights) && is.character(setup$goal) && !length(setup$cueCosts)) {
      list(goal = setup$goal, params = as.double(c(setup$sens.w, setup$cost[names(defaultCost)])))
    }
    scored <- .Call(zoroze_familyTrees, base, lists, fam$made, fam$used, trivial, goal)
    return(list(trees = scored$trees, patterns = fam$patterns,
                counts = if (is.null(setup$weights)) scored$stats, table = scored$table))
  }
  if (native) fam$lists <- lapply(fam$ids, function(ids) fam$made[match(ids, fam$used)])
  progress <- familyProgress(count)
  trees <- lapply(seq_along(fam$lists), function(i) {
    progress(i)
    cues <- fam$lists[[i]]
    if (!length(cues)) cues <- trivial
    tree <- base
    # the assignment copies the shared `base`: the tree has a slot list of its
    # own, which the native evaluation assigns in place
    attr(tree, "vostcues") <- cues
    .Call(zoroze_updateDravo, tree)
  })
  list(trees = trees, patterns = fam$patterns)
}

# The family of scored trees, from the most specific to the most sensitive,
# with its table of figures and its best tree for the goal.
familyOf <- function(trees, setup, patterns) {
  do.call(familyObject, familyParts(list(trees = trees, patterns = patterns), setup))
}

# The fields of familyOf()'s family as a plain list, `trees` first; `fam`
# holds the trees, their patterns and maybe their counts or, when the trees
# were scored natively with their goal, already the table (familyTrees()).
familyParts <- function(fam, setup) {
  tab <- fam$table
  if (is.null(tab)) {
    trees <- fam$trees
    figures <- familyStats(trees, setup$score, vectors = is.character(setup$goal), counts = fam$counts)
    # from the most specific to the most sensitive, order(-spec, sens): the
    # trees and the table in that order, and the best tree, in one native
    # step for plain figures
    tab <- .Call(zoroze_familyTable, figures, trees)
    if (is.null(tab)) {
      ord <- order(-figures$spec, figures$sens)
      figures <- lapply(figures, `[`, ord)
      # a data frame made as data.frame() makes it, without its checks
      tab <- list(order = ord, trees = trees[ord],
                  stats = structure(c(list(tree = seq_along(ord)), figures), class = "data.frame",
                                    row.names = .set_row_names(length(ord))))
    }
  }
  list(trees = tab$trees, stats = tab$stats,
       best = if (is.null(tab$best)) bestOfFamily(tab$stats$goal) else tab$best,
       goal = tab$trees[[1L]]@goal, criterion = setup$crit, pattern = fam$patterns[tab$order])
}

# A family is the list of its trees, so that `for`, lapply(), Map() and the
# like (which ignore a length() method) visit the trees; its other fields
# are attributes, read and set with `$`.
familyObject <- function(trees, ...) {
  fields <- list(...)
  fields <- fields[!vapply(fields, is.null, logical(1))]
  # the fields in their order, as structure() sets them, without its checks
  # (and without the names of the trees, which the assignment drops)
  attributes(trees) <- c(fields, list(class = "fftrees"))
  trees
}

# The trees of a family as a plain list.
familyTreeList <- function(x) {
  attributes(x) <- NULL
  x
}

# The fields of a family other than its trees.
familyFields <- function(x) {
  fields <- attributes(x)
  fields[setdiff(names(fields), c("class", "names"))]
}


# The first tree of the highest goal (goals equal up to rounding tie).
bestOfFamily <- function(goal) {
  key <- tieKey(goal)
  which(key == max(key))[1L]
}

# A family of L cues makes 2^(L - 1) trees; more than familyLimit of them is
# refused before any is made: familyMostPairs cues at most.
familyLimit <- 4096
familyMostPairs <- as.integer(log2(familyLimit) + 1)

checkFamilySize <- function(L) {
  size <- 2^(max(L, 1) - 1)
  if (size > familyLimit) {
    stop(sprintf(paste("growTrees() would make %s trees (2^(maxCues - 1) for the %d cues it",
                       "would use); give maxCues of at most %d"),
                 format(size, big.mark = ",", scientific = FALSE), L, log2(familyLimit) + 1),
         call. = FALSE)
  }
}

# A progress bar for the trees of a long family in an interactive session;
# a function of the number of trees made so far.
familyProgress <- function(count) {
  if (count < 256 || !interactive()) return(function(i) invisible())
  bar <- utils::txtProgressBar(min = 0, max = count, style = 3)
  function(i) {
    utils::setTxtProgressBar(bar, i)
    if (i == count) close(bar)
  }
}

# The family's figures, a vector per figure with an element per tree: the
# figures of weightedStatistics() and the goal, computed from each tree's
# counts without the one-row tables of weightedStatistics(). A named goal
# (`vectors`) scores all trees in one call, a goal function each tree alone.
# `counts`: NULL, or countFigures() of the trees, found already (trees
# without weights).
familyStats <- function(trees, score, vectors = FALSE, counts = NULL) {
  if (vectors && (!is.null(counts) || !any(vapply(trees, hasWeights, NA)))) {
    return(familyCountStats(trees, score, counts))
  }
  rows <- lapply(trees, familyStatRow, score = if (vectors) NULL else score)
  names <- c("sens", "spec", "bacc", "acc", "mcu", "goal", "hi", "fa", "mi", "cr", "paid")
  out <- stats::setNames(lapply(names, function(name) {
    unlist(lapply(rows, `[[`, name), use.names = FALSE)
  }), names)
  if (vectors) out$goal <- score(out$hi, out$fa, out$mi, out$cr, out$paid)
  out$paid <- NULL
  out
}

# familyStats() of trees without weights, scored by a named goal: each
# figure for all trees at once from `f`, the figures of countFigures(), as
# familyStatRow() gives it tree by tree.
familyCountStats <- function(trees, score, f = NULL) {
  if (is.null(f)) f <- countFigures(familyTreeCounts(trees))
  paid <- if (length(trees[[1L]]@cueCosts)) unlist(lapply(trees, treePaid), use.names = FALSE) else
    rep(0, length(trees))
  list(sens = f$sens, spec = f$spec, bacc = f$bacc, acc = f$acc, mcu = f$mcu,
       goal = score(f$hi, f$fa, f$mi, f$cr, paid), hi = f$hi, fa = f$fa, mi = f$mi, cr = f$cr)
}

# The figures of trees from their counts of familyTreeCounts() but the goal
# (zoroze_familyTrees finds the same as it scores the trees).
countFigures <- function(figures) {
  hi <- as.integer(figures[1L, ])
  fa <- as.integer(figures[2L, ])
  mi <- as.integer(figures[3L, ])
  cr <- as.integer(figures[4L, ])
  sens <- ratios(hi, hi + mi)
  spec <- ratios(cr, cr + fa)
  list(sens = sens, spec = spec, bacc = (sens + spec) / 2, acc = ratios(hi + cr, hi + fa + mi + cr),
       mcu = figures[5L, ], hi = hi, fa = fa, mi = mi, cr = cr)
}

# A row per tree of the trees' hits, false alarms, misses, correct rejections
# and mcu, a column per tree (zoroze_familyTrees reads the same figures as it
# scores the trees).
familyTreeCounts <- function(trees) {
  # one read of each tree: its four counts and its mcu as treeStatistics()
  # finds them from knownAtExits() (the per-level counts, then the cases no
  # cue took); the native evaluation writes the counts as integers
  vapply(trees, function(t) {
    cues <- attr(t, "vostcues", exact = TRUE)
    L <- if (isConstantTree(cues)) 0L else length(cues)
    atLevel <- c(attr(t, "classcounter", exact = TRUE),
                 attr(t, "restHi", exact = TRUE) + attr(t, "restFa", exact = TRUE) +
                   attr(t, "restMi", exact = TRUE) + attr(t, "restCr", exact = TRUE))
    n <- sum(atLevel)
    mcu <- if (L == 0L && n > 0) 0 else if (n > 0) {
      sum(atLevel * c(seq_len(length(atLevel) - 1L), L)) / n
    } else NA_real_
    c(attr(t, "endHi", exact = TRUE), attr(t, "endFa", exact = TRUE),
      attr(t, "endMi", exact = TRUE), attr(t, "endCr", exact = TRUE), mcu)
  }, numeric(5))
}

# ratio() of vectors: a / b where b > 0, else NA.
ratios <- function(a, b) {
  out <- rep(NA_real_, length(a))
  ok <- b > 0
  out[ok] <- a[ok] / b[ok]
  out
}

# One tree's row of familyStats(): with weights the weighted counts and the
# figures from them, as weightedStatistics() gives them and as growing
# scores them; the cue costs the known cases paid and, given `score`, the
# goal.
familyStatRow <- function(t, score) {
  cues <- t@vostcues
  L <- if (isConstantTree(cues)) 0L else length(cues)
  if (hasWeights(t)) {
    w <- weightedExits(t)
    pos <- w$pos
    neg <- w$neg
    pred <- w$pred
    mcu <- w$mcu
    hi <- sum(pos[pred == 1])
    fa <- sum(neg[pred == 1])
    mi <- sum(pos[pred == 0])
    cr <- sum(neg[pred == 0])
    paid <- treePaid(t, pos + neg)
  } else {
    atLevel <- knownAtExits(t)
    n <- sum(atLevel)
    mcu <- if (n > 0) sum(atLevel * c(seq_len(length(atLevel) - 1L), L)) / n else NA_real_
    if (L == 0L && n > 0) mcu <- 0
    hi <- t@endHi
    fa <- t@endFa
    mi <- t@endMi
    cr <- t@endCr
    paid <- treePaid(t)
  }
  sens <- ratio(hi, hi + mi)
  spec <- ratio(cr, cr + fa)
  list(sens = sens, spec = spec, bacc = (sens + spec) / 2, acc = ratio(hi + cr, hi + fa + mi + cr),
       mcu = mcu, goal = if (!is.null(score)) score(hi, fa, mi, cr, paid), hi = hi, fa = fa,
       mi = mi, cr = cr, paid = paid)
}

#' @rdname growTrees
#' @param x An `fftrees` object.
#' @param i The number of a tree.
#' @param ... Unused.
#' @export
`[[.fftrees` <- function(x, i, ...) {
  trees <- familyTreeList(x)
  if (!is.numeric(i) || length(i) != 1L || is.na(i) || i < 1 || i > length(trees) ||
      i != floor(i)) {
    stop(sprintf("there are %d trees: 'i' must be a whole number from 1 to %d", length(trees),
                 length(trees)), call. = FALSE)
  }
  trees[[i]]
}

#' @rdname growTrees
#' @param name The name of a field: `trees`, `stats`, `best`, `goal`,
#'   `criterion` or (with `folds`) `folds`.
#' @export
`$.fftrees` <- function(x, name) {
  if (identical(name, "trees")) familyTreeList(x) else attr(x, name, exact = TRUE)
}

#' @rdname growTrees
#' @param value The new value of the field.
#' @export
`$<-.fftrees` <- function(x, name, value) {
  if (identical(name, "trees")) return(do.call(familyObject, c(list(value), familyFields(x))))
  attr(x, name) <- value
  x
}

#' @rdname growTrees
#' @param digits Decimals of the printed sens, spec and bacc (mcu has one
#'   fewer, the goal one more significant digit).
#' @export
print.fftrees <- function(x, digits = 3, ...) {
  checkDots(..., fun = "print")
  digits <- checkDigits(digits)
  crit <- x$criterion
  s <- x$stats
  cat(sprintf("%d fast-and-frugal %s for '%s' (positive class: %s), goal %s\n", nrow(s),
              if (nrow(s) == 1L) "tree" else "trees", crit@name, crit@positive, x$goal))
  # a cost is shown as a cost, not as the negated value that is maximised
  cost <- identical(x$goal, "cost")
  shown <- data.frame(tree = s$tree, sens = round(s$sens, digits), spec = round(s$spec, digits),
                      bacc = round(s$bacc, digits), mcu = round(s$mcu, max(digits - 1L, 0L)),
                      goal = signif(if (cost) -s$goal else s$goal, digits + 1L))
  names(shown)[6] <- if (cost) "cost" else "goal"
  if (!is.null(s$cv.goal)) {
    shown$cv.sens <- round(s$cv.sens, digits)
    shown$cv.spec <- round(s$cv.spec, digits)
    shown$cv.bacc <- round(s$cv.bacc, digits)
    shown[[if (cost) "cv.cost" else "cv.goal"]] <- signif(if (cost) -s$cv.goal else s$cv.goal,
                                                          digits + 1L)
  }
  shown[[" "]] <- ifelse(s$tree == x$best, "*", "")
  print(shown, row.names = FALSE)
  how <- if (is.null(s$cv.goal)) "Best for the goal" else
    sprintf("Best for the goal on left-out cases (%d folds)", x$folds)
  cat(sprintf("%s: tree %d\n", how, x$best))
  invisible(x)
}

#' @rdname growTrees
#' @param object An `fftrees` object.
#' @export
summary.fftrees <- function(object, ...) {
  onNew <- "For new cases: plot(family, newdata) shows each tree's figures on them"
  checkDots(..., fun = "summary", advice = c(newdata = onNew, new_data = onNew))
  object$stats
}

