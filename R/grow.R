#' @include constructors.R stats.R
NULL

#' Grow a fast-and-frugal tree from data
#'
#' Every predictor offers candidate cues: thresholds between its observed
#' values in both directions (`"<="` and `">="`) for a numeric, date,
#' date-time, time-difference or ordered variable; `"=="` cues for a factor,
#' character, logical or ordered one, on one level or (with `levelSets`) on a
#' set of levels; each with both exit classes. Candidates that
#' [isCueAppendable()] refuses are dropped. The candidates are counted by a
#' native search that sorts each numeric predictor once and walks the cases
#' still in the tree at each level.
#'
#' * `algorithm = "fan"` (the default) makes two kinds of trees and keeps the
#'   one expected to do best on new cases. The first kind is the family of
#'   [growTrees()] on the four best predictors (each predictor's best cue,
#'   fitted on all training cases), in every pattern of exit classes, and
#'   each of their prefixes: 15 trees of one to four cues. Its predictors are
#'   ranked by their best cue's goal less a charge for the choices that cue
#'   was the best of, `0.3 * sqrt(n) * (sqrt(log(T)) - sqrt(log(7)))` errors
#'   among the n training cases when its threshold was the best of T > 7
#'   cut points (or its set the best of T > 7 sets), so that a predictor of
#'   many values that looks best by chance does not lead every tree of the
#'   family ([growTrees()] ranks them by the goal alone). The family's trees
#'   of three or more cues are offered also with its first two predictors
#'   swapped, so that the goal of the whole tree, not each cue's own goal,
#'   decides which of the two takes its cases first (of two cues, either
#'   order takes the same cases when they take no missing values). The
#'   second kind is
#'   a path of up to `maxCues` cues fitted to the cases still in
#'   the tree: at each level the cue and exit class that make the best tree
#'   once the cases the cue leaves are classified as well as the best single
#'   cue classifies them now, so that an early cue is chosen for what it
#'   leaves to the cues after it and may exit to either class; each prefix
#'   of the path, closed by the best last cue on the cases it leaves, is a
#'   tree. Two more paths start with the second and the third best first
#'   cue (each of another predictor) by the same measure and go on as the
#'   path does (a one-step lookahead over the first cue); their prefixes
#'   are trees too. These two paths are grown on data of at most 50,000
#'   known cases (weights summed), where they cost a few milliseconds; on
#'   larger data they would add two walks of the data per level. A tree's expected goal comes from its exits: the known cases of
#'   each exit are drawn towards the share of positive cases among all of
#'   them by 8 cases, so a small exit counts for what it would likely do on
#'   new cases, and each cue of the path after the first, chosen on the m
#'   cases still in the tree, is charged `0.3 * sqrt(m)` errors (half misses,
#'   half false alarms) for having been chosen on those cases alone. A cue
#'   on a set of levels is charged besides for the sets its search compared:
#'   a set of the k levels present among the n cases it was chosen on (all
#'   training cases for the family and the path's first cue, those still in
#'   the tree for the others) is the best of S = 2^(k - 1) - 1 ways to part
#'   them, and is charged `0.3 * sqrt(n) * (sqrt(log(S)) - sqrt(log(7)))`
#'   errors when S is above 7 (a factor of more than 4 levels), which grows
#'   with the chance gain of the best of S parts beyond that of a threshold:
#'   a set on a factor of many levels is kept only when it pays beyond
#'   that. In both kinds of trees
#'   each candidate is offered as it is and, where its variable has missing
#'   values among the cases it is chosen on, also taking those cases ("If
#'   bmi >= 33.25 or bmi is missing"), under the same `minExit` and expected
#'   goal; the dynamic and static algorithms never take missing values. Of equal
#'   expected goals the tree with fewer cues is kept; when no tree is
#'   expected to beat the better trivial tree, the trivial tree is the
#'   result. A single cue that misses at most 2% of the training positives
#'   and false-alarms at most 2% of the negatives cannot show how often it
#'   errs on new cases, and a second predictor that would take the cases it
#'   misses finds too few training cases to pay: it gives way to the family
#'   tree of two cues of best expected goal when that goal is within one
#'   standard error of its own (of the mean of its sensitivity and
#'   specificity, from its counts with half a case added to each). Cues fitted on all cases carry over to new cases well on small
#'   data, the path fits large data more closely; the expected goal decides
#'   between them without looking at any case left out.
#' * `algorithm = "dynamic"` judges each candidate by the goal of the tree it
#'   would make as the new last cue (the cases no cue takes get the class
#'   opposite to the last cue's), re-ranks the candidates at each level on
#'   the cases still in the tree, and takes the best; growing stops when no
#'   candidate improves the goal.
#' * `algorithm = "static"` ranks the candidates once, on all training cases,
#'   keeps the best cue of each variable and exit class, and walks down that
#'   ranking, keeping a cue when it improves the tree.
#'
#' Every exit must take at least `minExit` training cases with a known
#' class: each cue's, and the default exit behind the last cue. For the
#' dynamic and static algorithms an exit of a handful of cases improves the
#' training goal by chance more often than not, so their default is 6 cases;
#' the fan judges small exits by its expected goal, so its default only asks
#' that every exit take a case. Among candidates that reach the same goal
#' (equal up to rounding) the one that takes fewer cases wins, so that the
#' later cues have more cases to work on; then the exit to the positive
#' class, then the order of the predictors in the formula.
#'
#' A tree has at most `maxCues` cues. When no cue improves on the trivial
#' trees, the tree predicts the class the goal prefers for every case
#' ("Always predict No"): the majority class for `"acc"`, the cheaper class
#' for `"cost"`, the majority on a tie. A tree that always predicts the
#' negative class holds one cue of kind `"constant"` that takes every case.
#' Cases with a missing response count in no statistic. A missing predictor
#' value is taken only by a cue of the fan that takes the missing values of
#' its variable ("or bmi is missing", [takesMissing()]); the dynamic and
#' static trees never take one (a factor level `NA` is a level like any
#' other, but it has no place in the order of an ordered factor: only
#' `"=="` cues take it). The result depends on the data and the arguments
#' only: growing draws no random numbers unless `folds` is given.
#'
#' What the trees are good for, and what not: a tree is a short chain of
#' tests on one variable each, so it does well where a few variables, each
#' past a threshold or in a set of levels, tell the classes apart (medical
#' triage, screening, credit rules), and it can be read, checked and run in
#' SQL. It cannot express a class told by a combination of many weak
#' variables, a ratio of two measurements, or a union of many small
#' regions: on a 20,000-case letter data set (A to M against N to Z, a
#' union of 13 letters) the default tree reached a held-out balanced
#' accuracy of 0.687 against 0.768 for `rpart` and 0.961 for a random
#' forest, and on a set of 166 weak numeric predictors it trained at 0.794
#' and held out 0.699 (a forest 0.84); on `MASS::crabs`, whose sex is told
#' by a ratio of two measurements, it stays near 0.67 where logistic
#' regression reaches 0.94. There the expected goal keeps the tree short
#' rather than chase the training cases; use a model of many variables
#' when accuracy matters more than a rule one can read.
#'
#' A threshold lies strictly between the two training values it separates,
#' so the printed rule takes exactly the training cases the cue takes: it is
#' their midpoint rounded to the fewest significant digits, and at least as
#' many as the two values have, that keep it strictly between them (123.5
#' between 123 and 124, 2.5 between 1.5 and 3.5, -7.079 between -7.162 and
#' -6.996; for values at full precision, such as measurements or random
#' numbers, the fewest digits from one up). On dates and date-times it is
#' the first or last training value taken, printed in the column's own form.
#'
#' @param formula `response ~ predictors`, e.g. `type ~ .`, read by
#'   [stats::model.frame()] as [lm()] reads it: `.` and `-` select columns,
#'   a transformation (`log(x)`, `I(x > 3)`) is a predictor of its own, named
#'   as written, and so is an interaction (`a:b`: the product of numbers, or
#'   the combination of categorical values, "a:b"). The response may be an
#'   expression too (`I(y == "Yes")`). Offsets are refused. The tree keeps
#'   the formula's [terms()] and computes the same predictors from new data.
#' @param data A data frame; when missing, the variables are taken from the
#'   formula's environment.
#' @param subset An expression saying which rows of `data` to grow on, as in
#'   [lm()]. On a database table, a condition on its columns (`subset = age >
#'   30`), which the engine runs as a filter (translated by dbplyr, as
#'   `dplyr::filter()`); a subset by row numbers is refused there, as a
#'   table's rows have no order.
#' @param weights Case weights: non-negative finite numbers, one per case,
#'   evaluated in `data` as in [lm()]. A case of weight 2 counts as two cases
#'   in growing and in every statistic of the training data; a case of weight
#'   0 counts in none. The per-level counts of the native evaluation stay
#'   counts of cases. On a database table, a numeric column of it (`weights =
#'   w`) or an expression of its columns, summed in the engine's counts; the
#'   tree grown is the weighted one, and its statistics are weighted as on a
#'   data frame, from the sums of the weights at each exit (the per-level
#'   counts still count rows).
#' @param na.action What to do with missing values. The default,
#'   [stats::na.pass()], keeps every case: a missing value is taken only by
#'   a cue that takes the missing values of its variable, and a case of
#'   missing class counts in no statistic. [stats::na.omit()]
#'   drops the cases with a missing value in any variable of the formula;
#'   [stats::na.exclude()] drops them too, but `fitted()`, `residuals()` and
#'   `predict()` without new data give them back as `NA`, as for [glm()]. On
#'   a database table [stats::na.omit()] and [stats::na.exclude()] filter out
#'   the rows with a `NULL` in a variable of the formula, [stats::na.fail()]
#'   stops where there is one; any other function is refused.
#' @param algorithm `"fan"`, `"dynamic"` or `"static"`, see Details.
#' @param maxCues The largest number of cues.
#' @param goal What the chosen cues maximise: `"bacc"` (balanced accuracy),
#'   `"acc"` (accuracy), `"wacc"` (weighted accuracy, with `sens.w`),
#'   `"cost"` (the mean cost per case, with `cost` and `cueCosts`,
#'   minimised), `"dprime"` (d', with the log-linear correction), or a
#'   function of the counts `(hi, fa, mi, cr)` returning a number to
#'   maximise (called on vectors of counts when it returns one number for
#'   each, else once per candidate tree).
#' @param sens.w The weight of sensitivity in `wacc`, between 0 and 1.
#' @param cost The cost of a hit, false alarm, miss and correct rejection,
#'   named `hi`, `fa`, `mi`, `cr`.
#' @param positive The positive class: a level of a factor response (default:
#'   its second level); `TRUE` or `FALSE` for a logical response; 1 or 0 for
#'   a 0/1 response.
#' @param maxThresholds The most thresholds tried per numeric variable and
#'   level, spread over the quantiles of the cases; `Inf` tries every one.
#'   On a database table a numeric column of more than 4,096 distinct values
#'   (`options(zoroze.exactValues)`) is counted in `maxThresholds + 1` bins
#'   of about equal counts, which an extreme value does not squeeze (it
#'   takes a bin of its own); `Inf` counts every value of a column of at
#'   most 100,000 of them (`options(zoroze.maxDistinctValues)`) and stops
#'   with an error that says how many a column has above that. On
#'   PostgreSQL, with `maxThresholds` a number, a stored table of more than
#'   ten times `options(zoroze.sampleRows)` (100,000) rows has its columns'
#'   values and levels, its classes (without `weights`, where the table was
#'   analyzed) and the bins found on a sample of about that many rows
#'   (`TABLESAMPLE SYSTEM (...) REPEATABLE (0)`: the same pages each time),
#'   the bins cut at the sample's quantiles. The first level's count of all
#'   rows checks them: a value or level the sample missed (one extreme value,
#'   a rare level) is counted by one more query over the rows that have it,
#'   so a column of few values is counted by every value as in memory; an
#'   extreme value the sample missed falls in the first or last bin, whose
#'   bounds it alone moves. `options(zoroze.sampleRows = 0)` turns the
#'   sample off.
#' @param minExit The fewest training cases with a known class that every
#'   exit must take (with `weights`, the least sum of their weights). The
#'   default is 1 for the fan; for the dynamic and static algorithms 6
#'   cases, and on data sets under 18 known cases a third of them (rounded
#'   down), but at least 2.
#' @param levelSets Whether cues on factor, character and logical variables
#'   may take sets of levels ("If thal is rd or fd"): the sets of the first
#'   and of the last levels in the order of their share of positive cases,
#'   among which the best set for a goal linear in the counts always is.
#' @param cueCosts The cost of using a cue on each variable: a named vector
#'   (default 0 for every variable). In the `"cost"` goal every case pays for
#'   each cue it passes through, its exit cue included; [summary()] reports
#'   the mean cost per case with and without these costs.
#' @param folds `NULL`, or a number of folds (at least 2): the number of cues
#'   (0 to `maxCues`) is then chosen by the goal on cases left out of
#'   growing, pooled over stratified folds drawn with R's random number
#'   generator (use [set.seed()] for a repeatable tree).
#' @return A scored `fftree`.
#' @seealso [growTrees()] for a family of trees along the trade-off of
#'   sensitivity and specificity.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr, positive = "Yes")
#' tree
#' summary(tree)
#' growTree(type ~ ., MASS::Pima.tr, goal = "cost", cueCosts = c(glu = 0.2))
#' @export
growTree <- function(formula, data, subset, weights, na.action = stats::na.pass,
                     algorithm = c("fan", "dynamic", "static"), maxCues = 4,
                     goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                     cost = defaultCost, positive = NULL, maxThresholds = 256,
                     minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL) {
  call <- match.call()
  if (!missing(data) && inherits(data, "tbl_sql")) {
    return(growTreeTable(formula, data, algorithm, maxCues, goal, sens.w, cost, positive,
                         maxThresholds, minExit, levelSets, cueCosts, folds, call = call,
                         rows = tableRowArguments(call, na.action, parent.frame())))
  }
  frame <- treeFrame(formula, call, parent.frame(), positive)
  data <- frame$data
  algorithm <- matchChoice(algorithm, c("fan", "dynamic", "static"), "algorithm")
  if (is.null(minExit) && algorithm == "fan") minExit <- 1
  setup <- growingSetup(frame, maxCues, goal, sens.w, cost, positive, maxThresholds,
                        minExit, levelSets, cueCosts)
  checkExitRoom(setup)
  if (!is.null(folds)) {
    checkFolds(folds, setup$y)
    maxCues <- chooseCues(setup, data, algorithm, folds)
    setup$maxCues <- maxCues
  }
  chosen <- growCues(setup, data, algorithm)
  framedTree(treeFromCues(setup, chosen, algorithm, call), frame)
}

# Everything growing needs, checked once: the variables, the criterion, the
# goal as a scoring function and the search over the predictors. `frame` is
# the model frame of treeFrame(): its data, variables and case weights.
growingSetup <- function(frame, maxCues, goal, sens.w, cost, positive, maxThresholds,
                         minExit, levelSets, cueCosts) {
  goal <- checkGoal(goal)
  sens.w <- checkWeight(sens.w)
  cost <- checkCost(cost)
  maxCues <- checkAtLeastOne(maxCues, "maxCues")
  if (maxCues != floor(maxCues)) {
    warning(sprintf("'maxCues' = %s is not a whole number: it is taken as %s", format(maxCues),
                    format(floor(maxCues))), call. = FALSE)
  }
  maxThresholds <- checkAtLeastOne(maxThresholds, "maxThresholds")
  if (!is.null(minExit)) minExit <- checkAtLeastOne(minExit, "minExit")
  checkFlag(levelSets, "levelSets")
  data <- frame$data
  cueCosts <- checkCueCosts(cueCosts, data)
  vars <- frame$vars
  response <- growingCriterion(data[[vars$response]], positive, vars$response)
  crit <- response$crit
  y <- crit@result
  if (!is.null(frame$weights)) {
    # a class whose cases all weigh 0 counts in nothing
    weighed <- classCounts(y, frame$weights)
    empty <- c(crit@positive, crit@negative)[weighed == 0]
    if (length(empty)) {
      stop(sprintf("the %s class '%s' of '%s' has no case of positive weight: a tree needs both",
                   if (weighed[[1L]] == 0) "positive" else "negative", empty[1L], vars$response),
           call. = FALSE)
    }
  }
  if (identical(goal, "dprime") && !is.null(frame$weights) && sum(frame$weights) > 2^53) {
    # beyond 2^53 the log-linear correction's 0.5 is lost in the counts
    stop(sprintf(paste("with goal \"dprime\", 'weights' must sum to at most 2^53 (%s), where",
                       "adding 0.5 to a count still counts: divide them by a common factor"),
                 format(2^53, digits = 3)), call. = FALSE)
  }
  warnIdLike(data, vars$predictors, y, vars$response)
  list(vars = vars, crit = crit, y = y, goal = goal, sens.w = sens.w, cost = cost,
       score = goalScorer(goal, sens.w, cost), maxCues = floor(maxCues), maxThresholds = maxThresholds,
       minExit = if (is.null(minExit)) defaultMinExit(response$known) else minExit,
       minExitGiven = minExit, positive = positive, levelSets = levelSets, cueCosts = cueCosts,
       weights = frame$weights, known = response$known)
}

# The chosen candidates of one algorithm on the data of `setup`.
growCues <- function(setup, data, algorithm) {
  if (algorithm == "fan") return(growFan(setup, data))
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts, setup$weights)
  # the sorted orders are large: free them now rather than at the next collection
  on.exit(searchFree(space$state))
  grow <- if (algorithm == "dynamic") growDynamic else growStatic
  chosen <- grow(space, setup$score, setup$maxCues, setup$maxThresholds, setup$minExit,
                 setup$levelSets)
  lapply(chosen, candidateToCue, space = space, data = data)
}

# The scored tree of the chosen cues, or the better trivial tree.
treeFromCues <- function(setup, cues, algorithm, call) {
  if (!length(cues)) cues <- trivialCues(setup$y, setup$score, setup$weights)
  tree <- made("fftree", criterion = setup$crit, vostcues = cues,
                       goal = if (is.function(setup$goal)) "custom" else setup$goal,
                       goalFunction = if (is.function(setup$goal)) setup$goal else NULL,
                       algorithm = algorithm, sens.w = setup$sens.w, cost = setup$cost,
                       cueCosts = setup$cueCosts, call = call,
                       weights = if (is.null(setup$weights)) numeric() else setup$weights)
  updateDravo(tree)
}

# The number, without the dimensions of a 1 x 1 matrix, which would spread
# into every count it is compared with.
checkAtLeastOne <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1) {
    stop(sprintf("'%s' must be a number of at least 1", name), call. = FALSE)
  }
  as.vector(x)
}

# One of `choices` for the argument `name`, matched as match.arg() does
# (the first choice for the default or NULL, partial names allowed), with
# errors that name the argument.
matchChoice <- function(x, choices, name) {
  if (is.null(x) || identical(x, choices)) return(choices[1L])
  quoted <- paste0('"', choices, '"', collapse = ", ")
  if (!is.character(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be one of %s", name, quoted), call. = FALSE)
  }
  i <- pmatch(x, choices)
  if (is.na(i)) stop(sprintf("'%s' should be one of %s", name, quoted), call. = FALSE)
  choices[i]
}

checkFlag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  }
}

# Every cue leaves at least minExit known cases (or weight) on each side: a
# minExit above half of them leaves room for no cue, and the tree can only
# predict one class, which a warning says. `known` is the count (or weight)
# of the cases of known class.
checkExitRoom <- function(setup, known = NULL) {
  given <- setup$minExitGiven
  if (is.null(given)) return(invisible())
  weighed <- !is.null(setup$weights)
  if (is.null(known)) {
    y <- setup$y
    known <- if (weighed) sum(setup$weights[!is.na(y)]) else if (!is.null(setup$known)) setup$known else
      sum(!is.na(y))
  }
  if (!(2 * given > known)) return(invisible())
  warning(sprintf(paste("minExit = %s leaves room for no cue: each of a cue's two sides must take",
                        "that many of the %s %s, so the tree predicts one class; give minExit of",
                        "at most %s"),
                  format(given), format(known), if (weighed) "weight of the known cases" else
                    "cases of known class", format(known / 2)), call. = FALSE)
}

# Classes of a factor or text response that growing cannot use, with the
# way forward: one class (which no `positive` mends), or more than two.
checkGrowingClasses <- function(x, positive, name, counts = if (is.factor(x)) factorCounts(x)) {
  seen <- if (is.factor(x)) levels(x)[counts > 0L] else
    sort(unique(x[!is.na(x)]))
  if (length(seen) > 2L) {
    shown <- if (make.names(name) == name) name else paste0("`", name, "`")
    stop(sprintf(paste("a criterion needs two classes, but '%s' has %d: %s; grow on a logical",
                       "response such as I(%s == \"%s\") or on a factor of two levels"),
                 name, length(seen), paste(seen, collapse = ", "), shown, seen[1L]), call. = FALSE)
  }
  if (length(seen) == 1L && is.null(positive)) {
    stop(sprintf("the response '%s' has one observed class only (%s): a tree needs both",
                 name, seen), call. = FALSE)
  }
}

# 6 known cases: exits of a few cases fit noise (the default exit behind the
# last cue included), and on the held-out benchmarks 5 to 6 predicted best;
# on data sets under 18 known cases a third of them, but at least 2, so that
# a cue can still be found.
defaultMinExit <- function(known) pmax(2, pmin(6, floor(known / 3)))

# The response as a criterion, refused when it cannot be learned from: one
# observed class only, or a positive class with no cases.
growingCriterion <- function(x, positive, name) {
  if (!length(x)) stop("the data have 0 rows: a tree needs cases of two classes", call. = FALSE)
  # a factor's cases counted once, for the checks and the criterion's counts
  levelCounts <- if (is.factor(x)) factorCounts(x)
  if (is.factor(x) || is.character(x)) checkGrowingClasses(x, positive, name, levelCounts)
  crit <- criterionOf(x, positive = positive, name = name, counts = levelCounts)
  if (!is.null(levelCounts)) {
    positives <- as.numeric(levelCounts[[match(crit@positive, levels(x))]])
    known <- sum(as.numeric(levelCounts))
  } else {
    # counted in one native pass, without per-case temporaries
    counts <- .Call(zoroze_logicalCounts, crit@result)
    positives <- counts[[1L]]
    known <- counts[[2L]]
  }
  if (!known) stop("the response has no known class", call. = FALSE)
  if (!positives) {
    stop(sprintf("the positive class '%s' of '%s' has no cases: a tree needs cases of both classes",
                 crit@positive, name), call. = FALSE)
  }
  if (positives == known) {
    stop(sprintf("the response '%s' has one observed class only (%s): a tree needs both",
                 name, crit@positive), call. = FALSE)
  }
  list(crit = crit, known = known)
}

# The candidates that leave exits of at least minExit known cases, both for
# the cue and for the cases behind it, scored with both exit classes as the
# new last cue of a tree whose exited cases count `done` and whose remaining
# known cases are P positives and N negatives; the others get the goal -Inf.
scoreCandidates <- function(found, done, score, minExit, space) {
  c0 <- found$cand
  P <- found$P
  N <- found$N
  if (!length(c0$tp)) return(NULL)
  taken <- c0$tp + c0$tn
  # every case still in the tree passes through the new cue and pays for it
  paid <- done[["paid"]] + (P + N) * space$price[space$owner[c0$column]]
  native <- attr(score, "native")
  if (!is.null(native)) {
    g <- .Call(zoroze_scoreGoal, native$goal, native$params, as.numeric(done[names(noneDone)]),
               as.numeric(c(P, N)), c0$tp, c0$tn, as.numeric(paid))
    goal1 <- g[[1L]]
    goal0 <- g[[2L]]
  } else {
    tp <- c0$tp
    tn <- c0$tn
    goal1 <- score(done[["hi"]] + tp, done[["fa"]] + tn, done[["mi"]] + P - tp,
                   done[["cr"]] + N - tn, paid)
    goal0 <- score(done[["hi"]] + P - tp, done[["fa"]] + N - tn, done[["mi"]] + tp,
                   done[["cr"]] + tn, paid)
  }
  small <- taken < minExit | P + N - taken < minExit
  if (all(small)) return(NULL)
  goal1[small] <- -Inf
  goal0[small] <- -Inf
  list(goal1 = goal1, goal0 = goal0, taken = taken, rank = c0$rank)
}

# What the appendability test reads of a candidate.
methods::setClass("cueKey", representation(name = "character", split = "numeric",
                                           test = "character", pred = "numeric"))

candidateKey <- function(k, space) {
  made("cueKey", name = space$info[[space$owner[k$column]]]$name, split = k$split,
               test = k$test, pred = k$pred)
}

# The tree's goal with its residual cases under the default class.
treeGoal <- function(done, P, N, lastPred, score) {
  if (is.null(lastPred) || lastPred == 0) {
    score(done[["hi"]] + P, done[["fa"]] + N, done[["mi"]], done[["cr"]], done[["paid"]])
  } else {
    score(done[["hi"]], done[["fa"]], done[["mi"]] + P, done[["cr"]] + N, done[["paid"]])
  }
}

# The better of the two trees without a real cue: always positive or always
# negative; on a tie the class with more known cases.
trivialGoal <- function(P, N, score) {
  always1 <- score(P, N, 0, 0)
  always0 <- score(0, 0, P, N)
  # equal infinite goals are a tie too (their difference is NaN)
  tie <- always0 == always1 || abs(always0 - always1) <= tolerance
  if (always0 > always1 + tolerance || (tie && N > P)) {
    list(pred = 0, goal = always0)
  } else {
    list(pred = 1, goal = always1)
  }
}

trivialCues <- function(y, score, weights = NULL) {
  counts <- classCounts(y, weights)
  t <- trivialGoal(counts[[1L]], counts[[2L]], score)
  if (t$pred == 1) list() else list(constantCue(0, length(y)))
}

# The known positives and negatives of classes `y`, weighed by `weights`
# when given.
classCounts <- function(y, weights = NULL) {
  if (is.null(weights)) return(c(sum(y, na.rm = TRUE), sum(!y, na.rm = TRUE)))
  c(sum(weights[y %in% TRUE]), sum(weights[y %in% FALSE]))
}

tolerance <- 1e-12

# Goals that differ by less than this from `goal` are equal to it: the same
# tree reached by counts added in another order may differ in the last bits.
tieTolerance <- function(goal) if (is.finite(goal)) tolerance * max(1, abs(goal)) else 0

# A key that orders goals as they are but makes goals equal up to rounding
# equal.
tieKey <- function(goal) {
  key <- signif(goal, 12)
  key[is.infinite(goal)] <- goal[is.infinite(goal)]
  key
}

noneDone <- c(hi = 0, fa = 0, mi = 0, cr = 0, paid = 0)

candidatePrice <- function(k, space) space$price[space$owner[k$column]]

growDynamic <- function(space, score, maxCues, maxThresholds, minExit, levelSets) {
  done <- noneDone
  chosen <- list()
  keys <- list()
  lastPred <- NULL
  while (length(chosen) < maxCues) {
    found <- collectCandidates(space, maxThresholds, levelSets, minExit, score, done)
    P <- found$P
    N <- found$N
    if (P + N == 0) break
    current <- if (is.null(lastPred)) trivialGoal(P, N, score)$goal else treeGoal(done, P, N, lastPred, score)
    scored <- scoreCandidates(found, done, score, minExit, space)
    if (is.null(scored)) break
    pick <- NULL
    g1 <- scored$goal1
    g0 <- scored$goal0
    g1[!(g1 > current + tolerance)] <- -Inf
    g0[!(g0 > current + tolerance)] <- -Inf
    while (!is.null(best <- bestCandidate(scored, g1, g0))) {
      k <- candidateOf(found, best$row, best$pred, best$goal, space)
      key <- candidateKey(k, space)
      if (isCueAppendable(key, c(keys, key))) {
        pick <- k
        break
      }
      if (best$pred == 1) g1[best$row] <- -Inf else g0[best$row] <- -Inf
    }
    if (is.null(pick)) break
    done <- addTaken(done, pick$pred, takeCandidate(space, pick, commit = TRUE), P + N,
                     candidatePrice(pick, space))
    chosen[[length(chosen) + 1L]] <- pick
    keys[[length(keys) + 1L]] <- key
    lastPred <- pick$pred
  }
  chosen
}

growStatic <- function(space, score, maxCues, maxThresholds, minExit, levelSets) {
  none <- noneDone
  found <- collectCandidates(space, maxThresholds, levelSets, minExit, score, none)
  ranked <- rankCandidates(found, none, score, minExit, space)
  if (is.null(ranked)) return(list())
  # the best cue of each variable and exit class, in ranking order
  owner <- space$owner[found$cand$column[ranked$row]]
  first <- which(!duplicated(data.frame(owner, ranked$pred)))
  P <- found$P
  N <- found$N
  current <- trivialGoal(P, N, score)$goal
  done <- none
  chosen <- list()
  keys <- list()
  for (i in first) {
    if (length(chosen) >= maxCues) break
    k <- candidateAt(found, ranked, i, space)
    key <- candidateKey(k, space)
    if (!isCueAppendable(key, c(keys, key))) next
    # behind the earlier cues a cue may take too few cases, or leave too few
    counts <- takeCandidate(space, k, commit = FALSE)
    taken <- counts[[1L]] + counts[[2L]]
    if (taken < minExit || P + N - taken < minExit) next
    trial <- addTaken(done, k$pred, counts, P + N, candidatePrice(k, space))
    value <- treeGoal(trial, P - counts[[1L]], N - counts[[2L]], k$pred, score)
    if (value > current + tolerance) {
      takeCandidate(space, k, commit = TRUE)
      done <- trial
      P <- P - counts[[1L]]
      N <- N - counts[[2L]]
      chosen[[length(chosen) + 1L]] <- k
      keys[[length(keys) + 1L]] <- key
      current <- value
    }
  }
  chosen
}

# The cue of a chosen candidate, with its flags on the training data unless
# `flags` is FALSE.
candidateToCue <- function(k, space, data, flags = TRUE) {
  info <- space$info[[space$owner[k$column]]]
  # the column itself, without `[[.data.frame`'s dispatch
  x <- .subset2(data, info$name)
  # a numeric column's flags and the values next to the threshold in one
  # pass: the readable threshold takes the same training cases as the split
  # (with weights, not those of weight 0, which place no threshold)
  together <- flags && info$kind == "numeric" && k$test %in% c("<=", ">=") &&
    is.null(space$weights) && is.numeric(x) && is.null(oldClass(x)) && is.null(dim(x))
  if (info$kind %in% thresholdKinds) {
    if (together) {
      taken <- .Call(zoroze_splitFlags, x, as.numeric(k$split), k$test == "<=", isTRUE(k$missing))
      split <- splitBetweenValues(k$split, k$test, taken[[2L]][[1L]], taken[[2L]][[2L]])
    } else {
      split <- readableSplit(k$split, k$test, thresholdValues(x), info$kind, space$weights)
    }
    k0 <- made("cue", name = info$name, test = k$test, split = split, pred = k$pred,
                       label = NA_character_, kind = info$kind, proto = info$proto)
  } else if (info$kind == "ordered" && k$test != "==") {
    k0 <- made("cue", name = info$name, test = k$test, split = k$split, pred = k$pred,
                       label = info$levels[k$split], kind = info$kind, proto = info$proto)
  } else {
    k0 <- made("cue", name = info$name, test = "==", split = levelSetSplit(k$codes),
                       pred = k$pred, label = info$levels[sort(k$codes)], kind = info$kind,
                       proto = info$proto)
  }
  if (isTRUE(k$missing)) attr(k0, "missing") <- TRUE
  # the flags are logical, as the slot is: set without `@<-`'s class check,
  # which costs more than the flags themselves on small data
  if (together) {
    attr(k0, "predicts") <- taken[[1L]]
  } else if (flags) {
    attr(k0, "predicts") <- cueFlags(k0, x)
  }
  k0
}

# A threshold that takes the same training cases as `split` and reads well
# (see splitBetweenValues()), from the training values next to it; with
# `weights`, the values of cases of positive weight only, so that a case of
# weight 0 moves no threshold (it counts in none).
readableSplit <- function(split, test, x, kind, weights = NULL) {
  if (!test %in% c("<=", ">=")) return(split)
  bounds <- .Call(zoroze_splitBounds, x, as.numeric(split), test == "<=", weights)
  splitBetweenValues(split, test, bounds[[1L]], bounds[[2L]],
                     time = kind == "time" && !inherits(x, "difftime"))
}

# The threshold of a cue whose split lies between the training values
# `below` and `above` (an infinity where there is none on that side): the
# midpoint rounded to the fewest significant digits, and at least as many
# as the two values have, that keep it strictly between them (123.5
# between 123 and 124; 0.15, not 0.15000000000000002); for values at full
# precision (measurements, random numbers) the fewest digits from one up.
# For dates and date-times (`time`) the value taken itself, so that the
# printed day or second is the one the rule starts or ends at.
splitBetweenValues <- function(split, test, below, above, time = FALSE) {
  if (!is.finite(below) && !is.finite(above)) return(split)
  if (time) {
    taken <- if (test == "<=") below else above
    return(if (is.finite(taken)) taken else split)
  }
  if (!is.finite(below) || !is.finite(above)) return(split)
  mid <- below / 2 + above / 2
  # for both values at once (below's at the odd positions, above's at the
  # even ones) the fewest significant digits that give it back, 17 at most
  same <- signif(c(below, above), rep(1:17, each = 2L)) == c(below, above)
  shortest <- max(match(TRUE, same[c(TRUE, FALSE)], 17L), match(TRUE, same[c(FALSE, TRUE)], 17L))
  # every number of digits at once, the fewest that lies between first
  s <- signif(mid, (if (shortest <= 15) shortest else 1):17)
  inside <- match(TRUE, below < s & s < above)
  if (is.na(inside)) split else s[inside]
}
