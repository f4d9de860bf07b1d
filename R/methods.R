#' @include model-frame.R predict.R
NULL

# The methods a modeller reaches for first: formula(), terms(),
# model.frame(), nobs(), fitted(), residuals(), update(), variable.names()
# and labels() of a tree; length(), [[, [, predict() and as.data.frame() of
# a family. They are S3 methods registered for the S4 class `fftree`, as
# predict() is: S3 dispatch sees the S4 class by its name.

#' Model methods of a fast-and-frugal tree
#'
#' * `formula()` and `terms()`: the tree's formula, with `.` expanded, and
#'   its terms; a tree made by [fftree()] or [readTree()] has none, and gets
#'   `response ~ cue variables` from its criterion and cues.
#' * `model.frame()`: the training model frame, rebuilt from the data named
#'   in the call that grew the tree (as [lm()] does when it keeps no frame):
#'   that data must still be there, unchanged.
#' * `nobs()`: the training cases that count in the statistics: those with a
#'   known class (and a positive weight).
#' * `fitted()`: the predicted classes of the training cases, `predict(tree)`.
#' * `residuals()`, as for a classification tree of rpart: `"usual"`, the
#'   tree's cost of the outcome of each case (`cost[c("hi", "fa", "mi",
#'   "cr")]`, with the default cost 1 for a misclassified case, 0 for a
#'   correct one); `"pearson"`, `(1 - f) / sqrt(f * (1 - f))`, and
#'   `"deviance"`, `sqrt(-2 * log(f))`, with `f` the probability that
#'   `predict(type = "prob")` gives to the case's own class. `NA` for the
#'   cases of unknown class.
#' * `update()`: the tree grown again from its call, with the changes given,
#'   e.g. `update(tree, . ~ . - glu)` or `update(tree, maxCues = 2)`, as
#'   [update()] does for any model with a call.
#' * `variable.names()`: the predictors the cues use, in the order of the
#'   cues; with `full = TRUE` every predictor of the formula.
#' * `labels()`: the conditions of the cues in exit order (`"glu >= 123.5"`),
#'   as the split labels of an rpart tree; none for a tree without a real
#'   cue.
#'
#' @param x,object,formula An `fftree`.
#' @param type For `residuals()`: `"usual"`, `"pearson"` or `"deviance"`.
#' @param full For `variable.names()`: every predictor of the formula rather
#'   than the ones the cues use.
#' @param ... Unused; an argument given here is an error that names it.
#' @return See above.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' formula(tree)
#' nobs(tree)
#' table(fitted(tree), MASS::Pima.tr$type)
#' mean(residuals(tree))
#' variable.names(tree)
#' labels(tree)
#' update(tree, . ~ . - glu)
#' @name fftree-methods
#' @importFrom stats formula terms model.frame nobs fitted residuals variable.names getCall
NULL

#' @rdname fftree-methods
#' @export
formula.fftree <- function(x, ...) {
  checkDots(..., fun = "formula")
  terms <- x@terms
  if (!is.null(terms)) {
    # "." and "-" spelt out, as the predictors growing saw
    response <- if (attr(terms, "response")) attr(terms, "variables")[[attr(terms, "response") + 1L]]
    return(stats::reformulate(attr(terms, "term.labels"), response = response,
                              env = environment(terms)))
  }
  names <- unique(vapply(realCues(x@vostcues), function(k) k@name, ""))
  response <- as.name(x@criterion@name)
  rhs <- if (length(names)) {
    Reduce(function(a, b) call("+", a, b), lapply(names, as.name))
  } else {
    1
  }
  stats::as.formula(call("~", response, rhs), env = globalenv())
}

#' @rdname fftree-methods
#' @export
terms.fftree <- function(x, ...) {
  checkDots(..., fun = "terms")
  if (!is.null(x@terms)) x@terms else stats::terms(formula(x))
}

#' @rdname fftree-methods
#' @export
model.frame.fftree <- function(formula, ...) {
  checkDots(..., fun = "model.frame")
  tree <- formula
  call <- tree@call
  if (is.null(tree@terms) || !is.call(call)) {
    stop("the tree was not grown from a formula: it has no model frame", call. = FALSE)
  }
  fcall <- call[c(1L, match(c("data", "subset", "weights", "na.action"), names(call), 0L))]
  fcall$formula <- tree@terms
  if (is.null(fcall$na.action)) fcall$na.action <- quote(stats::na.pass)
  fcall$drop.unused.levels <- FALSE
  fcall[[1L]] <- quote(stats::model.frame)
  env <- environment(tree@terms)
  if (is.null(env)) env <- parent.frame()
  mf <- eval(fcall, env)
  if (nrow(mf) != length(tree@criterion@result)) {
    stop(sprintf(paste("the data of the call give %d cases, but the tree was grown on %d:",
                       "has the data changed?"), nrow(mf), length(tree@criterion@result)),
         call. = FALSE)
  }
  mf
}

#' @rdname fftree-methods
#' @export
nobs.fftree <- function(object, ...) {
  checkDots(..., fun = "nobs")
  known <- !is.na(object@criterion@result)
  w <- object@weights
  if (length(w)) sum(known & w > 0) else sum(known)
}

#' @rdname fftree-methods
#' @export
fitted.fftree <- function(object, ...) {
  checkDots(..., fun = "fitted")
  predict(object)
}

#' @rdname fftree-methods
#' @export
residuals.fftree <- function(object, type = c("usual", "pearson", "deviance"), ...) {
  checkDots(..., fun = "residuals")
  type <- matchChoice(type, c("usual", "pearson", "deviance"), "type")
  # predict() gives the cases na.exclude left out as NA: so does y
  y <- stats::naresid(treeNaAction(object), object@criterion@result)
  if (type == "usual") {
    predicted <- as.character(predict(object)) == object@criterion@positive
    outcome <- ifelse(y, ifelse(predicted, "hi", "mi"), ifelse(predicted, "fa", "cr"))
    return(unname(object@cost[outcome]))
  }
  p <- predict(object, type = "prob")[, object@criterion@positive]
  f <- ifelse(y, p, 1 - p)
  if (type == "pearson") (1 - f) / sqrt(f * (1 - f)) else sqrt(-2 * log(f))
}

#' @rdname fftree-methods
#' @export
getCall.fftree <- function(x, ...) x@call

#' @rdname fftree-methods
#' @export
variable.names.fftree <- function(object, full = FALSE, ...) {
  checkDots(..., fun = "variable.names")
  checkFlag(full, "full")
  used <- unique(vapply(realCues(object@vostcues), function(k) k@name, ""))
  if (!full || is.null(object@terms)) return(used)
  termPredictors(object@terms)
}

#' @rdname fftree-methods
#' @export
labels.fftree <- function(object, ...) {
  checkDots(..., fun = "labels")
  vapply(realCues(object@vostcues), cueCondition, "")
}

# The predictor names of terms as growing names its columns.
termPredictors <- function(terms) {
  vars <- attr(terms, "variables")[-1L]
  varNames <- vapply(vars, frameName, "")
  factors <- attr(terms, "factors")
  if (!length(factors)) return(character())
  names <- vapply(seq_len(ncol(factors)), function(j) {
    paste(varNames[factors[, j] > 0], collapse = ":")
  }, "")
  response <- attr(terms, "response")
  setdiff(names, if (response) varNames[response])
}

# An error naming an argument in `...` of a call to `fun` that `fun` does
# not take: a misspelt argument would otherwise be dropped without a word.
# `known` are the arguments `fun` takes (by default those of the function
# that calls checkDots()), `allowed` names in `...` that are passed on
# (and with `positional`, arguments without a name are passed on too). A
# name close to one of `known`, or one other modelling packages use for it
# (`suggest`), gets that one as a suggestion; otherwise the error lists
# `known`. `advice` adds a way forward for a name: what it would do elsewhere.
checkDots <- function(..., fun = "predict", known = NULL, allowed = character(),
                      positional = FALSE, advice = character(),
                      suggest = c(new_data = "newdata", newx = "newdata", obj = "object")) {
  n <- ...length()
  if (!n) return(invisible())
  if (is.null(known)) known <- setdiff(names(formals(sys.function(-1L))), "...")
  names <- ...names()
  if (is.null(names)) names <- rep("", n)
  names[is.na(names)] <- ""
  unnamed <- sum(!nzchar(names))
  if (unnamed && !positional) {
    stop(sprintf("%s() was given %d unnamed argument%s it does not use", fun, unnamed,
                 if (unnamed > 1L) "s" else ""), call. = FALSE)
  }
  unknown <- setdiff(names[nzchar(names)], allowed)
  if (!length(unknown)) return(invisible())
  name <- unknown[1L]
  stop(paste0(unknownArgument(name, fun, known, suggest),
              if (!is.na(advice[name])) paste0(". ", advice[[name]]) else ""), call. = FALSE)
}

# "f() has no argument 'x'", with the closest argument that `fun` takes or
# else the list of them.
unknownArgument <- function(name, fun, known, suggest = character()) {
  hint <- unname(suggest[name])
  if (is.na(hint) || !hint %in% known) hint <- closestName(name, known)
  sprintf("%s() has no argument '%s'%s", fun, name,
          if (!is.na(hint)) sprintf(": did you mean '%s'?", hint) else if (length(known)) {
            sprintf("; its argument%s %s", if (length(known) > 1L) "s are" else " is",
                    paste0("'", known, "'", collapse = ", "))
          } else "")
}

# The one of `known` that `name` is a misspelling or an abbreviation of, or
# NA.
closestName <- function(name, known) {
  if (!length(known)) return(NA_character_)
  starts <- known[startsWith(known, name)]
  if (length(starts) == 1L) return(starts)
  d <- vapply(tolower(known), editDistance, numeric(1), b = tolower(name))
  # two edits at most, and fewer on a short name ("foo" is not "top")
  if (min(d) <= min(2, (nchar(name) - 1) / 1.5)) known[which.min(d)] else NA_character_
}

# The number of insertions, deletions, substitutions and swaps of two
# neighbouring letters that make `b` of `a`: "tpye" is one swap from "type".
editDistance <- function(a, b) {
  a <- strsplit(a, "")[[1L]]
  b <- strsplit(b, "")[[1L]]
  m <- length(a)
  n <- length(b)
  d <- matrix(0, m + 1L, n + 1L)
  d[, 1L] <- 0:m
  d[1L, ] <- 0:n
  for (i in seq_len(m)) for (j in seq_len(n)) {
    d[i + 1L, j + 1L] <- min(d[i, j + 1L] + 1, d[i + 1L, j] + 1, d[i, j] + (a[i] != b[j]))
    if (i > 1L && j > 1L && a[i] == b[j - 1L] && a[i - 1L] == b[j]) {
      d[i + 1L, j + 1L] <- min(d[i + 1L, j + 1L], d[i - 1L, j - 1L] + 1)
    }
  }
  d[m + 1L, n + 1L]
}

#' The trees of a family
#'
#' A family from [growTrees()] is a sequence of trees: `length()` is their
#' number, `x[[i]]` tree `i`, `x[i]` a family of the trees `i` (renumbered,
#' with their rows of the statistics; the best tree is kept when among them,
#' else the best of them by the goal). The family is the list of its trees
#' (its other fields are attributes), so `for`, `seq_along()`, [lapply()],
#' [vapply()], [Map()] and `purrr::map()` run over the trees. `predict()` predicts with one tree, by default the best;
#' `as.data.frame()` is the table of statistics. The fields `x$trees`,
#' `x$stats`, `x$best`, `x$goal` and `x$criterion` are read with `$`.
#'
#' @param x,object An `fftrees` object.
#' @param i Tree numbers (positive, negative or logical, as for a vector).
#' @param newdata As for [predict()][predict.fftree].
#' @param tree The number of the tree that predicts.
#' @param row.names,optional Unused, for the generic.
#' @param ... For `predict()`, passed on to [predict()][predict.fftree];
#'   otherwise unused.
#' @return `length()`: a number; `[`: an `fftrees`; `as.list()`: the list
#'   of trees; `predict()`: as [predict()][predict.fftree];
#'   `as.data.frame()`: the statistics, one row per tree.
#' @examples
#' fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3)
#' length(fam)
#' for (i in seq_along(fam)) print(labels(fam[[i]]))
#' fam[2:3]
#' table(predict(fam, MASS::Pima.te), MASS::Pima.te$type)
#' as.data.frame(fam)
#' @name fftrees-methods
NULL

#' @rdname fftrees-methods
#' @export
as.list.fftrees <- function(x, ...) {
  checkDots(..., fun = "as.list")
  familyTreeList(x)
}

#' @rdname fftrees-methods
#' @export
`[.fftrees` <- function(x, i, ...) {
  checkDots(..., fun = "[")
  trees <- familyTreeList(x)
  fields <- familyFields(x)
  n <- length(trees)
  at <- if (missing(i)) seq_len(n) else {
    if (!is.numeric(i) && !is.logical(i) || anyNA(i)) {
      stop("'i' must be tree numbers or a logical vector without NA", call. = FALSE)
    }
    if (is.numeric(i) && any(abs(i) > n | i != floor(i))) {
      stop(sprintf("there are %d trees: 'i' must hold whole numbers from 1 to %d", n, n),
           call. = FALSE)
    }
    if (is.logical(i) && length(i) > n) {
      stop(sprintf("there are %d trees: 'i' is a logical vector of %d", n, length(i)),
           call. = FALSE)
    }
    seq_len(n)[i]
  }
  if (!length(at)) stop("'i' selects no tree: a family needs one at least", call. = FALSE)
  stats <- fields$stats[at, , drop = FALSE]
  stats$tree <- seq_along(at)
  rownames(stats) <- NULL
  fields$stats <- stats
  fields$best <- if (fields$best %in% at) match(fields$best, at) else which.max(stats$goal)
  if (!is.null(fields$pattern)) fields$pattern <- fields$pattern[at]
  do.call(familyObject, c(list(trees[at]), fields))
}

#' @rdname fftrees-methods
#' @export
predict.fftrees <- function(object, newdata, tree = object$best, ...) {
  passed <- c("type", "laplace")
  checkDots(..., fun = "predict", known = c("object", "newdata", "tree", passed), allowed = passed)
  predict(object[[tree]], newdata, ...)
}

#' @rdname fftrees-methods
#' @export
as.data.frame.fftrees <- function(x, row.names = NULL, optional = FALSE, ...) x$stats
