#' @include classes.R
NULL

#' The true classes of the cases
#'
#' @param x A logical vector, a vector of 0 and 1, or a factor (or character
#'   vector) with two levels. Missing values are allowed: those cases count in
#'   no statistic.
#' @param positive The positive class: for a factor or character `x` one of
#'   its levels (default: the second of the levels its cases hold, so
#'   unused levels are passed over); for a logical `x` `TRUE` (the
#'   default) or `FALSE`; for a 0/1 `x` 1 (the default) or 0.
#' @param name The name of the response, used when printing.
#' @return A `criterion` object.
#' @examples
#' criterion(MASS::Pima.tr$type, positive = "Yes", name = "type")
#' criterion(c(1, 0, 1, NA))
#' criterion(c(TRUE, FALSE), positive = FALSE)
#' @export
criterion <- function(x, positive = NULL, name = "y") criterionOf(x, positive, name)

# criterion(), for a factor x with its counts per level (factorCounts(x))
# when the caller has them already.
criterionOf <- function(x, positive = NULL, name = "y", counts = NULL) {
  if (!is.null(positive) && (!is.atomic(positive) || length(positive) != 1L || is.na(positive))) {
    stop("'positive' must be a single class label", call. = FALSE)
  }
  if (!is.atomic(name) || length(name) != 1L || is.na(name)) {
    stop("'name' must be a single name", call. = FALSE)
  }
  if (!is.null(dim(x)) || is.list(x)) {
    stop(sprintf("a criterion must be logical, 0/1 or a two-level factor, not %s",
                 class(x)[1L]), call. = FALSE)
  }
  if (inherits(x, "integer64")) x <- integer64Values(x, name)
  if (is.character(x)) x <- factor(x)
  if (is.factor(x)) {
    if (is.null(counts)) counts <- factorCounts(x)
    seen <- levels(x)[counts > 0L]
    if (length(seen) > 2L) {
      stop(sprintf("a criterion needs two classes, but '%s' has %d: %s", name, length(seen),
                   paste(seen, collapse = ", ")), call. = FALSE)
    }
    lv <- levels(x)
    if (is.null(positive)) {
      # the second class the cases hold, as rpart and glm read a factor
      # with unused levels
      if (length(seen) == 2L) {
        positive <- seen[2L]
      } else if (length(seen) == 1L) {
        stop(sprintf(paste("'%s' holds one class only, '%s': a tree tells two classes apart,",
                           "so '%s' needs cases of another (give 'positive' to name the",
                           "positive class of a criterion of one class)"),
                     name, seen, name), call. = FALSE)
      } else {
        stop(sprintf("'%s' has no classes: a criterion needs cases of two classes", name),
             call. = FALSE)
      }
    }
    positive <- as.character(positive)
    if (!positive %in% lv) {
      stop(sprintf("'positive' must be one of the levels of '%s': %s", name,
                   paste(lv, collapse = ", ")), call. = FALSE)
    }
    # the other observed class; an unused level only when there is none
    negative <- c(setdiff(seen, positive), setdiff(lv, positive))
    negative <- if (length(negative)) negative[1L] else paste("not", positive)
    # x == positive's code, the codes read in place
    at <- match(positive, lv)
    result <- if (typeof(x) == "integer") .Call(zoroze_codeIs, x, at) else as.integer(x) == at
  } else if (is.logical(x) || (is.numeric(x) && is.null(oldClass(x)))) {
    labels <- if (is.logical(x)) c("FALSE", "TRUE") else c("0", "1")
    if (is.numeric(x) && !all(x[!is.na(x)] %in% c(0, 1))) {
      stop(sprintf("a numeric criterion must hold only 0 and 1, but '%s' holds other values",
                   name), call. = FALSE)
    }
    positive <- if (is.null(positive)) labels[2L] else as.character(positive)
    if (is.logical(x)) positive <- toupper(positive)
    if (!positive %in% labels) {
      stop(sprintf("'positive' of the %s response '%s' must be %s or %s", 
                   if (is.logical(x)) "logical" else "0/1", name, labels[2L], labels[1L]),
           call. = FALSE)
    }
    result <- if (positive == labels[2L]) x == 1 else x == 0
    negative <- setdiff(labels, positive)
  } else {
    stop(sprintf("a criterion must be logical, 0/1 or a two-level factor, not %s",
                 class(x)[1L]), call. = FALSE)
  }
  made("criterion", result = as.logical(unname(result)), positive = positive,
       negative = negative, name = as.character(name)[1L])
}

#' A cue: one threshold test on one variable, with an exit class
#'
#' The cue takes the cases for which its test is true. A case whose value is
#' missing is not taken, unless the cue is made with `missing = TRUE` (and a
#' factor's level `NA` is a level like any other). A numeric variable is tested with `"<="`, `">="` or `"=="`
#' against `split`; so is a `Date`, `POSIXct` or `difftime` variable, with
#' `split` a value of its class (or a number in its units). A factor,
#' character or logical variable is tested with `"=="` against one of its
#' levels or a set of them, given as labels or level codes. An ordered
#' factor takes all three tests; for `"<="` and `">="` `split` is the level
#' up to or from which the cue takes the cases (a level `NA` has no place in
#' that order: it is never `split` and such a cue never takes it).
#'
#' A 64-bit integer column (`bit64::integer64`, as database drivers and
#' `data.table::fread()` return) is a numeric variable, read exactly; one
#' with values beyond 2^53 in size is refused, since no double holds them.
#' A `split` given as text for a date or date-time variable is read in the
#' ISO form only: `"2021-01-31"`, or `"2021-01-31 08:00:00"` with an
#' optional zone (`"Z"`, `"+01:00"`, `"+0100"`, `"+01"`, or an abbreviation
#' before an offset); without a zone it is read in the column's time zone.
#' Text in any other form is an error, never read as another day.
#'
#' @param name The variable, a column of `data`.
#' @param test One of `"<="`, `">="`, `"=="`.
#' @param split The threshold; for a categorical variable a level label or
#'   code, or several of them for a set of levels.
#' @param pred The exit class: 1 (or `TRUE`) for the positive class, 0 for the
#'   negative one.
#' @param data A data frame holding the variable.
#' @param missing `TRUE` for a cue that also takes the cases whose value is
#'   missing ("If bmi >= 33.25 or bmi is missing, predict Yes"); `FALSE`
#'   (the default) for one that takes only its range or levels.
#' @return A `cue` object.
#' @examples
#' cue("glu", ">=", 143.5, 1, MASS::Pima.tr)
#' cue("bmi", ">=", 33.25, 1, MASS::Pima.tr, missing = TRUE)
#' cue("race", "==", c("black", "other"), 1, MASS::birthwt |>
#'   transform(race = factor(race, labels = c("white", "black", "other"))))
#' @export
cue <- function(name, test, split, pred, data, missing = FALSE) {
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    stop("'name' must be a single variable name", call. = FALSE)
  }
  checkDataFrame(data)
  if (!name %in% names(data)) {
    stop(sprintf("variable '%s' is not in 'data'", name), call. = FALSE)
  }
  if (!is.character(test) || length(test) != 1L || !test %in% cueTests) {
    stop(sprintf("'test' must be one of %s", paste0('"', cueTests, '"', collapse = ", ")),
         call. = FALSE)
  }
  # a factor by its label, not by its code: factor(0) is 0
  if (is.factor(pred)) pred <- as.character(pred)
  if (!is.atomic(pred) || length(pred) != 1L || is.na(pred) ||
      !suppressWarnings(as.numeric(pred)) %in% c(0, 1)) {
    stop("'pred' must be 0 or 1 (or FALSE or TRUE)", call. = FALSE)
  }
  if (!is.logical(missing) || length(missing) != 1L || is.na(missing)) {
    stop("'missing' must be TRUE or FALSE", call. = FALSE)
  }
  x <- data[[name]]
  kind <- variableKind(x, name)
  categorical <- kind %in% categoricalKinds || (kind == "ordered" && test == "==")
  if (!is.null(split) && !is.atomic(split) && !is.list(split)) {
    stop(sprintf("'split' must be a value or a set of levels, not an object of class %s",
                 class(split)[1L]), call. = FALSE)
  }
  if (inherits(split, "integer64")) split <- integer64Values(split, "split")
  if (length(split) < 1L || (!categorical && length(split) != 1L) ||
      (!categorical && anyNA(split))) {
    stop("'split' must be a single, non-missing value", call. = FALSE)
  }
  proto <- variableProto(x, kind)
  label <- NA_character_
  if (kind == "numeric") {
    if (!is.numeric(split) || is.object(split)) {
      stop("'split' of a numeric variable must be a number", call. = FALSE)
    }
  } else if (kind == "time") {
    split <- timeSplit(split, proto, name)
  } else if (!categorical) {
    # a threshold on an ordered factor: a level, by label or position; the
    # level NA has no place in the order
    lv <- levels(x)
    code <- if (is.numeric(split)) split else match(as.character(split), lv)
    if (is.na(code) || !code %in% seq_along(lv) || is.na(lv[code])) {
      stop(sprintf("'split' must be a level of '%s': %s", name, paste(lv, collapse = ", ")),
           call. = FALSE)
    }
    label <- lv[code]
    split <- code
  } else {
    if (kind %in% categoricalKinds && test != "==") {
      stop(sprintf("'%s' is categorical: its cues use the test \"==\"", name), call. = FALSE)
    }
    lv <- variableLevels(x)
    code <- if (is.numeric(split)) split else match(as.character(split), lv)
    if (anyNA(code) || !all(code %in% seq_along(lv))) {
      stop(sprintf("'split' must be a level of '%s': %s", name, paste(lv, collapse = ", ")),
           call. = FALSE)
    }
    code <- sort(unique(code))
    label <- lv[code]
    split <- levelSetSplit(code)
  }
  k <- new("cue", name = name, test = test, split = as.numeric(split), pred = as.numeric(pred),
           label = label, kind = kind, proto = proto, missing = missing)
  k@predicts <- cueFlags(k, x)
  k
}

# A threshold on a time column as a number of its units.
timeSplit <- function(split, proto, name) {
  if ((inherits(proto, "Date") || inherits(proto, "POSIXct")) &&
      (is.character(split) || is.factor(split)) && length(split) == 1L) {
    # text in the ISO form only, in the column's zone unless it writes one
    split <- parseTimeText(split, proto, name)
  } else if (inherits(proto, "difftime") && inherits(split, "difftime")) {
    split <- as.numeric(split, units = units(proto))
  } else if (inherits(split, "POSIXlt")) {
    split <- as.POSIXct(split)
  }
  if (inherits(split, "POSIXct") && inherits(proto, "Date")) split <- as.Date(split)
  if (inherits(split, "Date") && inherits(proto, "POSIXct")) split <- as.POSIXct(split)
  value <- suppressWarnings(as.numeric(unclass(split)))
  if (length(value) != 1L || is.na(value)) {
    stop(sprintf("'split' must be a single value of '%s''s class (%s) or a number",
                 name, class(proto)[1L]), call. = FALSE)
  }
  value
}

# The cue that takes every case: with class 0, the tree that always predicts
# the negative class.
constantCue <- function(pred, n) {
  made("cue", name = "", test = "==", split = 0, pred = as.numeric(pred), predicts = rep(TRUE, n),
      label = NA_character_, kind = "constant")
}

# Which cases of column x a cue takes; a missing value only by a cue that
# takes missing values.
cueFlags <- function(cue, x) {
  if (cue@kind == "constant") return(rep(TRUE, length(x)))
  input <- cueInput(cue, x)
  missing <- cueTakesMissing(cue)
  if (!is.null(input$values)) {
    nativeFlags(input$values, "compare", cue@test, cue@split, missing = missing)
  } else {
    nativeFlags(input$codes, "lookup", lookup = input$lookup, missing = missing)
  }
}

#' A fast-and-frugal tree from a criterion and a list of cues
#'
#' The tree is scored at once by the native core ([updateDravo()]).
#'
#' @param criterion A [criterion()] object, or a vector that `criterion()`
#'   accepts.
#' @param cues A list of [cue()] objects, in exit order. The class of the last
#'   cue sets the default class of the cases no cue takes: the other class.
#' @param ... Passed to [criterion()] when `criterion` is a vector
#'   (`positive`, `name`); any other argument is an error.
#' @return A scored `fftree` object.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- fftree(criterion(d$type, "Yes", "type"),
#'                list(cue("glu", ">=", 143.5, 1, d), cue("age", "<=", 28, 0, d)))
#' tree
#' summary(tree)
#' @export
fftree <- function(criterion, cues = list(), ...) {
  if (is(criterion, "criterion")) {
    checkDots(..., fun = "fftree")
  } else {
    passed <- setdiff(names(formals(zoroze::criterion)), "x")
    checkDots(..., fun = "fftree", known = c("criterion", "cues", passed), allowed = passed,
              positional = TRUE)
    criterion <- zoroze::criterion(criterion, ...)
  }
  if (is(cues, "cue")) cues <- list(cues)
  if (!is.list(cues)) stop("'cues' must be a list of cues", call. = FALSE)
  tree <- new("fftree", criterion = criterion, vostcues = unname(cues))
  # a tree made here and seen by no one else: scored in place, without a copy
  .Call(zoroze_updateDravo, tree)
}

#' Parts of trees, cues and criteria
#'
#' Accessors, so that the slots never need `@`.
#'
#' @param x A tree, cue or criterion, as the function says.
#' @return `cues()`: the list of cues of a tree. `truth()`: the true classes as
#'   a logical vector. `exitLevel()`: per training case, the level at which it
#'   left the tree, 0 for the cases no cue took. `cueName()`, `cueTest()`,
#'   `cueSplit()`, `cuePred()`: the parts of a cue. `takes()`: per case, whether
#'   the cue takes it.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- fftree(criterion(d$type, "Yes"), list(cue("glu", ">=", 143.5, 1, d)))
#' cueName(cues(tree)[[1]])
#' table(exitLevel(tree))
#' @name accessors
NULL

# An error naming the argument when `x` is not of `class`.
checkIs <- function(x, class, name = "x") {
  if (!is(x, class)) {
    stop(sprintf("'%s' must be %s %s", name, if (class == "fftree") "an" else "a", class),
         call. = FALSE)
  }
}

#' @rdname accessors
#' @export
cues <- function(x) {
  checkIs(x, "fftree")
  x@vostcues
}

#' @rdname accessors
#' @export
truth <- function(x) {
  if (is(x, "fftree")) x <- x@criterion
  if (!is(x, "criterion")) stop("'x' must be a criterion or an fftree", call. = FALSE)
  x@result
}

#' @rdname accessors
#' @export
exitLevel <- function(x) {
  checkIs(x, "fftree")
  as.integer(x@predictedBy)
}

#' @rdname accessors
#' @export
cueName <- function(x) {
  checkIs(x, "cue")
  x@name
}

#' @rdname accessors
#' @export
cueTest <- function(x) {
  checkIs(x, "cue")
  x@test
}

#' @rdname accessors
#' @export
cueSplit <- function(x) {
  checkIs(x, "cue")
  switch(x@kind,
    numeric = x@split,
    time = asTimeValue(x@split, x@proto),
    constant = NA,
    x@label
  )
}

#' @rdname accessors
#' @export
cuePred <- function(x) {
  checkIs(x, "cue")
  x@pred
}

#' @rdname accessors
#' @export
takesMissing <- function(x) {
  checkIs(x, "cue")
  cueTakesMissing(x)
}

#' @rdname accessors
#' @export
takes <- function(x) {
  checkIs(x, "cue")
  cueTakes(x)
}
