#' @include classes.R
NULL

#' The true classes of the cases
#'
#' @param x A logical vector, a vector of 0 and 1, or a factor (or character
#'   vector) with two levels. Missing values are allowed: those cases count in
#'   no statistic.
#' @param positive For a factor or character `x`, the level that is the
#'   positive class (default: the second level). Ignored otherwise.
#' @param name The name of the response, used when printing.
#' @return A `criterion` object.
#' @examples
#' criterion(MASS::Pima.tr$type, positive = "Yes", name = "type")
#' criterion(c(1, 0, 1, NA))
#' @export
criterion <- function(x, positive = NULL, name = "y") {
  if (is.character(x)) x <- factor(x)
  if (is.factor(x)) {
    lv <- levels(droplevels(x))
    if (length(lv) > 2L) {
      stop(sprintf("a criterion needs two classes, but '%s' has %d: %s", name, length(lv),
                   paste(lv, collapse = ", ")), call. = FALSE)
    }
    lv <- levels(x)
    if (is.null(positive)) {
      if (length(lv) != 2L) {
        stop(sprintf("'%s' has %d level(s); give 'positive' to name the positive class",
                     name, length(lv)), call. = FALSE)
      }
      positive <- lv[2L]
    }
    positive <- as.character(positive)
    if (length(positive) != 1L || !positive %in% lv) {
      stop(sprintf("'positive' must be one of the levels of '%s': %s", name,
                   paste(lv, collapse = ", ")), call. = FALSE)
    }
    negative <- setdiff(lv, positive)
    negative <- if (length(negative)) negative[1L] else paste("not", positive)
    result <- as.character(x) == positive
  } else if (is.logical(x)) {
    result <- x
    positive <- "TRUE"
    negative <- "FALSE"
  } else if (is.numeric(x)) {
    if (!all(x[!is.na(x)] %in% c(0, 1))) {
      stop(sprintf("a numeric criterion must hold only 0 and 1, but '%s' holds other values",
                   name), call. = FALSE)
    }
    result <- x == 1
    positive <- "1"
    negative <- "0"
  } else {
    stop(sprintf("a criterion must be logical, 0/1 or a two-level factor, not %s",
                 class(x)[1L]), call. = FALSE)
  }
  new("criterion", result = as.logical(unname(result)), positive = positive,
      negative = negative, name = as.character(name)[1L])
}

#' A cue: one threshold test on one variable, with an exit class
#'
#' The cue takes the cases for which its test is true. A case whose value is
#' missing is not taken. A numeric variable is tested with `"<="`, `">="` or
#' `"=="` against `split`; a factor, character or logical variable with `"=="`
#' against one of its levels, given as the label or as the level code.
#'
#' @param name The variable, a column of `data`.
#' @param test One of `"<="`, `">="`, `"=="`.
#' @param split The threshold; for a categorical variable a level label or code.
#' @param pred The exit class: 1 (or `TRUE`) for the positive class, 0 for the
#'   negative one.
#' @param data A data frame holding the variable.
#' @return A `cue` object.
#' @examples
#' cue("glu", ">=", 143.5, 1, MASS::Pima.tr)
#' @export
cue <- function(name, test, split, pred, data) {
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    stop("'name' must be a single variable name", call. = FALSE)
  }
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  if (!name %in% names(data)) {
    stop(sprintf("variable '%s' is not in 'data'", name), call. = FALSE)
  }
  if (!is.character(test) || length(test) != 1L || !test %in% cueTests) {
    stop(sprintf("'test' must be one of %s", paste0('"', cueTests, '"', collapse = ", ")),
         call. = FALSE)
  }
  if (length(pred) != 1L || is.na(pred) || !as.numeric(pred) %in% c(0, 1)) {
    stop("'pred' must be 0 or 1 (or FALSE or TRUE)", call. = FALSE)
  }
  if (length(split) != 1L || is.na(split)) {
    stop("'split' must be a single, non-missing value", call. = FALSE)
  }
  x <- data[[name]]
  kind <- variableKind(x, name)
  label <- NA_character_
  if (kind == "numeric") {
    if (!is.numeric(split)) stop("'split' of a numeric variable must be a number", call. = FALSE)
  } else {
    if (test != "==") {
      stop(sprintf("'%s' is categorical: its cues use the test \"==\"", name), call. = FALSE)
    }
    lv <- variableLevels(x)
    code <- if (is.numeric(split)) split else match(as.character(split), lv)
    if (is.na(code) || !code %in% seq_along(lv)) {
      stop(sprintf("'split' must be a level of '%s': %s", name, paste(lv, collapse = ", ")),
           call. = FALSE)
    }
    label <- lv[code]
    split <- code
  }
  new("cue", name = name, test = test, split = as.numeric(split), pred = as.numeric(pred),
      predicts = cueTakes(x, kind, test, as.numeric(split), label), label = label, kind = kind)
}

# Kind of a predictor, as a cue on it sees it.
variableKind <- function(x, name = "x") {
  if (is.factor(x)) return("factor")
  if (is.logical(x)) return("logical")
  if (is.character(x)) return("character")
  if (is.numeric(x)) return("numeric")
  stop(sprintf("variable '%s' of class %s cannot be used in a cue", name, class(x)[1L]),
       call. = FALSE)
}

# The level labels whose positions are the codes of "==" cues.
variableLevels <- function(x) {
  if (is.factor(x)) return(levels(x))
  if (is.logical(x)) return(c("FALSE", "TRUE"))
  sort(unique(as.character(x[!is.na(x)])))
}

# Which cases a cue takes; a missing value is never taken. Categorical values
# are compared by label, so that new data with other level sets work too.
cueTakes <- function(x, kind, test, split, label) {
  if (kind == "numeric") {
    hit <- switch(test, "<=" = x <= split, ">=" = x >= split, "==" = x == split)
  } else {
    hit <- as.character(x) == label
  }
  !is.na(hit) & hit
}

#' A fast-and-frugal tree from a criterion and a list of cues
#'
#' The tree is scored at once by the native core ([updateDravo()]).
#'
#' @param criterion A [criterion()] object, or a vector that `criterion()`
#'   accepts.
#' @param cues A list of [cue()] objects, in exit order. The class of the last
#'   cue sets the default class of the cases no cue takes: the other class.
#' @param ... Passed to [criterion()] when `criterion` is a vector.
#' @return A scored `fftree` object.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- fftree(criterion(d$type, "Yes", "type"),
#'                list(cue("glu", ">=", 143.5, 1, d), cue("age", "<=", 28, 0, d)))
#' tree
#' summary(tree)
#' @export
fftree <- function(criterion, cues = list(), ...) {
  if (!is(criterion, "criterion")) criterion <- zoroze::criterion(criterion, ...)
  if (is(cues, "cue")) cues <- list(cues)
  if (!is.list(cues)) stop("'cues' must be a list of cues", call. = FALSE)
  tree <- new("fftree", criterion = criterion, vostcues = unname(cues))
  updateDravo(tree)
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

#' @rdname accessors
#' @export
cues <- function(x) {
  stopifnot(is(x, "fftree"))
  x@vostcues
}

#' @rdname accessors
#' @export
truth <- function(x) {
  if (is(x, "fftree")) x <- x@criterion
  stopifnot(is(x, "criterion"))
  x@result
}

#' @rdname accessors
#' @export
exitLevel <- function(x) {
  stopifnot(is(x, "fftree"))
  as.integer(x@predictedBy)
}

#' @rdname accessors
#' @export
cueName <- function(x) {
  stopifnot(is(x, "cue"))
  x@name
}

#' @rdname accessors
#' @export
cueTest <- function(x) {
  stopifnot(is(x, "cue"))
  x@test
}

#' @rdname accessors
#' @export
cueSplit <- function(x) {
  stopifnot(is(x, "cue"))
  if (x@kind == "numeric") x@split else x@label
}

#' @rdname accessors
#' @export
cuePred <- function(x) {
  stopifnot(is(x, "cue"))
  x@pred
}

#' @rdname accessors
#' @export
takes <- function(x) {
  stopifnot(is(x, "cue"))
  x@predicts
}
