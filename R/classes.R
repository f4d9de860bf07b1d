#' @include zoroze-package.R
NULL

# The three S4 classes the native code works on. The compiled core reads the
# slots `criterion`, `vostcues`, `result`, `name`, `split`, `test`, `pred` and
# `predicts`, and writes the eighteen statistics slots of a tree.

#' The true classes of the cases
#'
#' Made by [criterion()]. Slot `result` holds the class of every case (`TRUE`
#' for the positive class, `NA` when unknown); `positive` and `negative` are
#' the labels of the two classes, `name` the response's name.
#'
#' @slot result,positive,negative,name See above.
#' @exportClass criterion
#' @name criterion-class
setClass("criterion",
  representation(
    result = "logical",   # true class per case; NA counts in no statistic
    positive = "character",
    negative = "character",
    name = "character"
  ),
  prototype(result = logical(), positive = "TRUE", negative = "FALSE", name = "y")
)

setValidity("criterion", function(object) {
  if (length(object@positive) != 1L || length(object@negative) != 1L) {
    return("'positive' and 'negative' must be single labels")
  }
  if (length(object@name) != 1L) return("'name' must be a single string")
  TRUE
})

#' A cue: one test on one variable, with an exit class
#'
#' Made by [cue()]. `name` is the variable, `test` one of `"<="`, `">="`,
#' `"=="`, `split` the threshold, `pred` the exit class (1 or 0), `predicts`
#' per case whether the cue takes it, and `kind` the kind of the variable:
#'
#' * `"numeric"`: a number column; `split` is the threshold.
#' * `"time"`: a `Date`, `POSIXct` or `difftime` column; `split` is the
#'   threshold in the column's own units (days, seconds, the difftime's
#'   units) and `proto` an empty vector of the column's class, so that the
#'   threshold prints in the column's own form.
#' * `"ordered"`: an ordered factor; `"<="` and `">="` take the levels up to
#'   or from the level `label` (whose position is `split`), `"=="` the
#'   levels in `label`.
#' * `"factor"`, `"character"`, `"logical"`: `"=="` takes the cases whose
#'   value is one of the labels in `label`: one level, or a set of levels.
#'   `split` is a number that tells cues apart: the level's position for one
#'   level, minus the sum of 2^(position - 1) for a set.
#' * `"constant"`: takes every case (`name` is empty); a tree that always
#'   predicts the negative class is this one cue of class 0.
#'
#' `new("cue", ...)` also takes `pred` as `TRUE` or `FALSE` (stored as 1 or
#' 0) and `predicts` as an integer vector (a non-zero or `NA` entry: the case
#' is taken), as the native evaluation reads them.
#'
#' `missing` says whether the cue also takes the cases whose value is
#' missing ("If bmi >= 33.25 or bmi is missing, predict Yes"); `FALSE`, the
#' default, for a cue that takes only its range or levels. A cue stored
#' before the slot existed reads as `FALSE` ([takesMissing()]).
#'
#' @slot name,test,split,pred,predicts,label,kind,proto,missing See above.
#' @exportClass cue
#' @name cue-class
setClass("cue",
  representation(
    name = "character",    # the variable tested
    test = "character",    # "<=", ">=" or "=="
    split = "numeric",     # threshold, or the number standing for the levels taken
    pred = "numeric",      # exit class, 1 or 0
    predicts = "logical",  # per case: does this cue take it?
    label = "character",   # levels taken (categorical), level at the threshold (ordered)
    kind = "character",    # see cueKinds
    proto = "ANY",         # an empty vector of a time column's class
    missing = "logical"    # does it take the cases whose value is missing too?
  ),
  prototype(name = "", test = "<=", split = 0, pred = 1, predicts = logical(),
            label = NA_character_, kind = "numeric", proto = NULL, missing = FALSE)
)

setValidity("cue", function(object) {
  one <- function(x) length(x) == 1L
  if (!one(object@name) || !one(object@test) || !one(object@split) ||
      !one(object@pred) || !one(object@kind) || length(object@label) < 1L) {
    return("'name', 'test', 'split', 'pred' and 'kind' must have length 1, 'label' at least 1")
  }
  if (!object@test %in% cueTests) {
    return(sprintf("'test' must be one of %s", paste0('"', cueTests, '"', collapse = ", ")))
  }
  if (!isTRUE(object@pred %in% c(0, 1))) return("'pred' must be 0 or 1")
  if (!object@kind %in% cueKinds) {
    return(sprintf("'kind' must be one of %s", paste(cueKinds, collapse = ", ")))
  }
  if (object@kind %in% categoricalKinds && object@test != "==") {
    return("a cue on a categorical variable must use the test \"==\"")
  }
  if (!is.null(attr(object, "missing")) && !isTRUE(object@missing) && !isFALSE(object@missing)) {
    return("'missing' must be TRUE or FALSE")
  }
  TRUE
})

# new("cue", ...) takes a class given as TRUE or FALSE and flags given as
# integers (non-zero or NA: taken), as the native code reads them; they are
# stored as the number and the logical vector that the R code reads. The
# default method is called directly: callNextMethod() would double the
# cost of every new cue.
setMethod("initialize", "cue", local({
  initializeDefault <- methods::getMethod("initialize", "ANY")
  function(.Object, ...) {
    args <- list(...)
    pred <- args[["pred"]]
    flags <- args[["predicts"]]
    asClass <- is.logical(pred)
    asFlags <- is.integer(flags) && !is.object(flags)
    if (!asClass && !asFlags) return(initializeDefault(.Object, ...))
    if (asClass) args[["pred"]] <- as.numeric(pred)
    if (asFlags) args[["predicts"]] <- is.na(flags) | flags != 0L
    do.call(initializeDefault, c(list(.Object), args))
  }
}))

# Per case (or for the cases `at`), whether a cue takes it. A flag NA (of a
# cue made by hand) takes the case, as the native evaluation reads it.
cueTakes <- function(k, at = NULL) {
  flags <- if (is.null(at)) k@predicts else k@predicts[at]
  if (anyNA(flags)) is.na(flags) | flags else flags
}

# Whether a cue takes the cases whose value is missing. A cue saved before
# the slot `missing` existed has no such attribute: it takes none.
cueTakesMissing <- function(k) isTRUE(attr(k, "missing", exact = TRUE))

cueTests <- c("<=", ">=", "==")
cueKinds <- c("numeric", "time", "ordered", "factor", "character", "logical", "constant")
categoricalKinds <- c("factor", "character", "logical")

#' A fast-and-frugal tree and its statistics
#'
#' Made by [fftree()] or [growTree()]. `criterion` holds the true classes and
#' `vostcues` the cues in exit order. The native evaluation ([updateDravo()])
#' writes the other statistics slots: per case the predicted class
#' (`result`, `FALSE` for the cases no cue took) and the exit level
#' (`predictedBy`, 0 for those); per level the cases counted (`classcounter`),
#' the cases still in the tree on arrival (`rest`, also `potential`) and the
#' hits, false alarms, misses and correct rejections (`resHi`, `resFa`,
#' `resMi`, `resCr`); the same four among the cases no cue took (`restHi`,
#' ...) and in total (`endHi`, ...), and the count left after the last level
#' (`restCumulated`). `goal` (the goal's name, `"custom"` for a function,
#' which is kept in `goalFunction`), `algorithm`, `sens.w`, `cost`,
#' `cueCosts` and `call` record how the tree was grown; `weights` (the case
#' weights, empty when every case weighs 1), `terms` (of the formula) and
#' `classes` (the response's levels in their order) what it was grown on;
#' `naAction` the cases that `na.action` left out of the training data (its
#' `"na.action"` attribute, `NULL` for none), which `na.exclude` gives back
#' as `NA` in `fitted()`, `residuals()` and `predict()` without new data.
#' `scoredOn` says which cases the statistics are on: `"training"`, or, for
#' a tree scored on other data ([scoreTree()], [readTree()]), the data as
#' the call named it (`"MASS::Pima.te"`) or `"new data"`.
#'
#' @slot criterion,vostcues,result,classcounter,rest,potential,restCumulated,predictedBy,resHi,resFa,resMi,resCr,endHi,endFa,endMi,endCr,restHi,restFa,restMi,restCr,goal,goalFunction,algorithm,sens.w,cost,cueCosts,call,weights,terms,classes,naAction,scoredOn See above.
#' @exportClass fftree
#' @name fftree-class
setClass("fftree",
  representation(
    criterion = "criterion",
    vostcues = "list",
    # written by the native evaluation
    result = "logical",
    classcounter = "numeric",
    rest = "numeric",
    potential = "numeric",
    restCumulated = "integer",
    predictedBy = "numeric",
    resHi = "numeric", resFa = "numeric", resMi = "numeric", resCr = "numeric",
    endHi = "integer", endFa = "integer", endMi = "integer", endCr = "integer",
    restHi = "integer", restFa = "integer", restMi = "integer", restCr = "integer",
    # how the tree was made, for printing and prediction
    goal = "character",
    algorithm = "character",
    sens.w = "numeric",
    cost = "numeric",
    cueCosts = "numeric",
    goalFunction = "ANY",
    call = "ANY",
    # the model frame's view of the data: case weights (empty: every case
    # weighs 1), the terms of the formula and the response's levels in order
    weights = "numeric",
    terms = "ANY",
    classes = "character",
    # the cases na.action left out of the training data (its "na.action"
    # attribute, NULL for none), which na.exclude pads fitted values with
    naAction = "ANY",
    # the cases the statistics slots count: "training" or the data scored on
    scoredOn = "character"
  ),
  prototype(
    criterion = new("criterion"), vostcues = list(), result = logical(),
    classcounter = numeric(), rest = numeric(), potential = numeric(),
    restCumulated = 0L, predictedBy = numeric(),
    resHi = numeric(), resFa = numeric(), resMi = numeric(), resCr = numeric(),
    endHi = 0L, endFa = 0L, endMi = 0L, endCr = 0L,
    restHi = 0L, restFa = 0L, restMi = 0L, restCr = 0L,
    goal = NA_character_, algorithm = NA_character_, sens.w = 0.5,
    cost = c(hi = 0, fa = 1, mi = 1, cr = 0), cueCosts = numeric(), goalFunction = NULL,
    call = NULL, weights = numeric(), terms = NULL, classes = character(),
    naAction = NULL, scoredOn = "training"
  )
)

setValidity("fftree", function(object) {
  cues <- object@vostcues
  if (!all(vapply(cues, is, logical(1), "cue"))) return("every element of 'vostcues' must be a cue")
  n <- length(object@criterion@result)
  bad <- which(vapply(cues, function(cue) length(cue@predicts) != n, logical(1)))
  if (length(bad)) {
    return(sprintf("the cue at level %d flags %d cases but the criterion has %d",
                   bad[1], length(cues[[bad[1]]]@predicts), n))
  }
  TRUE
})

# An object of `class` with the given slots, the validity method not run:
# for objects the package builds itself from parts it has checked. Faster
# than new(), which matters where a tree is grown from many small pieces:
# the class's prototype is made once per session and copied.
made <- function(class, ...) {
  obj <- madeProtos[[class]]
  if (is.null(obj)) obj <- madeProtos[[class]] <- methods::new(class)
  values <- list(...)
  for (name in names(values)) {
    value <- values[[name]]
    # a slot is an attribute; only NULL needs slot<-, which stores it specially
    if (is.null(value)) methods::slot(obj, name, check = FALSE) <- value else attr(obj, name) <- value
  }
  obj
}
madeProtos <- new.env(parent = emptyenv())

# The object made(class) starts from, which native code copies the same way.
madeProto <- function(class) {
  obj <- madeProtos[[class]]
  if (is.null(obj)) obj <- madeProtos[[class]] <- methods::new(class)
  obj
}
cueProto <- function() madeProto("cue")

# Why a tree's statistics slots do not describe its own cues, or NULL when
# they do. They do not after the tree was scored against another cue list
# (updateDravo2() keeps `vostcues` as it was) or when its cues were replaced
# since: then the figures belong to cues other than those printed beside
# them. The per-level slots must have one entry per cue, and the exit levels
# of up to 1000 cases spread over the data must be the ones the cues give
# (a database tree keeps no exit levels per case).
statsMismatch <- function(tree) {
  cues <- tree@vostcues
  L <- length(cues)
  levels <- lengths(list(tree@classcounter, tree@rest, tree@potential, tree@resHi,
                         tree@resFa, tree@resMi, tree@resCr))
  by <- tree@predictedBy
  agree <- all(levels == L)
  if (agree && length(by)) {
    at <- unique(round(seq(1, length(by), length.out = min(length(by), 1000L))))
    level <- numeric(length(at))
    for (i in seq_len(L)) level[level == 0 & cueTakes(cues[[i]], at)] <- i
    agree <- isTRUE(all(level == by[at]))
  }
  if (agree) return(NULL)
  if (all(levels == 0L) && !length(by)) {
    return("this tree has not been scored: updateDravo(tree) scores its cues")
  }
  plural <- function(k, word) sprintf("%d %s%s", k, word, if (k == 1L) "" else "s")
  what <- if (any(levels != L)) {
    sprintf("the statistics of this tree count %s but it has %s", plural(max(levels), "level"),
            plural(L, "cue"))
  } else {
    "the statistics of this tree are not those of its cues, which send cases to other exits"
  }
  paste0(what, ": it was scored against another cue list (as updateDravo2() does) or its ",
         "cues were changed since; updateDravo(tree) scores its own cues")
}

# An error for a tree whose statistics are not of its own cues, for the
# methods whose results would mix the two (summary(), as.data.frame(),
# glance(), plot(), as.party(), predict() of the training cases).
checkStatsOfCues <- function(tree) {
  mismatch <- statsMismatch(tree)
  if (!is.null(mismatch)) stop(mismatch, call. = FALSE)
  invisible(tree)
}
