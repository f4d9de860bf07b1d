#' @include classes.R
NULL

# The model frame of a tree: what `formula, data, subset, weights,
# na.action` give the grower, and what new data give predict(). The
# formula goes through stats::model.frame(), so transformations, I(),
# interactions, `.` and `-` work as in lm(); the grower reads a data frame
# whose columns are named as model.frame() names its variables ("log(x)").
# The tree keeps the terms and builds the same columns from new data.

# The frame of a call to growTree() or growTrees(), evaluated in `env` (the
# caller's frame) as lm() evaluates its own: a list with `data` (the
# response, then one column per predictor), `vars` (their names), `weights`
# (NULL when not given), `terms` and `classes` (the response's levels in
# their order, unused ones included). `positive` keeps its level in the
# response even when it has no case, so that the error says so.
# `plain = FALSE` always asks model.frame(), which plainFrame() stands in for.
treeFrame <- function(formula, call, env, positive = NULL, plain = TRUE) {
  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop("'formula' must look like response ~ predictors", call. = FALSE)
  }
  fcall <- call[c(1L, match(c("formula", "data", "subset", "weights", "na.action"),
                            names(call), 0L))]
  # cases with missing predictors are kept: cues never take a missing value
  if (is.null(fcall$na.action)) fcall$na.action <- quote(stats::na.pass)
  fcall$drop.unused.levels <- FALSE
  fcall[[1L]] <- quote(stats::model.frame)
  data <- if (is.null(call$data)) NULL else eval(call$data, env)
  if (!is.null(call$data)) {
    checkDataFrame(data)
    checkFrameColumns(formula, data)
    fcall$data <- ctTimes(data)
  }
  fcall$formula <- formula
  mf <- if (plain && !is.null(data)) plainFrame(formula, data, fcall)
  if (is.null(mf)) mf <- tryCatch(eval(fcall, env), error = function(e) {
    if (grepl("(weights)", conditionMessage(e), fixed = TRUE)) {
      stop("'weights' must hold one number per case", call. = FALSE)
    }
    stop(sprintf("cannot read the formula: %s", conditionMessage(e)), call. = FALSE)
  })
  terms <- attr(mf, "terms")
  offsets <- attr(terms, "offset")
  if (length(offsets)) {
    bad <- vapply(attr(terms, "variables")[-1L][offsets], deparse1, "")
    stop(sprintf("growTree() cannot use offset terms: %s", paste(bad, collapse = ", ")),
         call. = FALSE)
  }
  weights <- frameWeights(stats::model.weights(mf))
  attr(terms, "dataColumns") <- if (is.null(data)) character() else {
    intersect(all.vars(terms), names(data))
  }
  columns <- termColumns(terms, mf)
  response <- names(mf)[attr(terms, "response")]
  y <- plainColumn(mf[[attr(terms, "response")]], response)
  columns <- columns[names(columns) != response]
  if (!length(columns)) stop("the formula names no predictor", call. = FALSE)
  classes <- responseClasses(y)
  out <- c(stats::setNames(list(criterionColumn(y, positive)), response), columns)
  list(data = asFrame(out, mf),
       vars = list(response = response, predictors = names(columns)),
       weights = weights, terms = terms, classes = classes, naAction = attr(mf, "na.action"))
}

# `data` must be a data frame; a matrix is one as.data.frame() away.
checkDataFrame <- function(data, name = "data") {
  if (is.data.frame(data)) return(invisible())
  if (is.matrix(data)) {
    stop(sprintf("'%s' must be a data frame, not a matrix: give as.data.frame(%s)", name, name),
         call. = FALSE)
  }
  stop(sprintf("'%s' must be a data frame", name), call. = FALSE)
}

# The model frame that model.frame() would make of `fcall` (the call of
# treeFrame()), without its generic work, where the formula names columns of
# `data` only (with ., + and -), every one an atomic vector without
# dimensions, and no subset, weights or na.action other than na.pass is
# given: the columns are read in place, the terms made as model.frame() makes
# them. NULL where that does not hold.
plainFrame <- function(formula, data, fcall) {
  if (!is.null(fcall$subset) || !is.null(fcall$weights) ||
      !identical(fcall$na.action, quote(stats::na.pass))) {
    return(NULL)
  }
  if (!all(all.names(formula) %in% c("~", "+", "-", ".", all.vars(formula)))) return(NULL)
  terms <- stats::terms(formula, data = data)
  if (length(attr(terms, "offset"))) return(NULL)
  vars <- attr(terms, "variables")
  vars1 <- as.list(vars)[-1L]
  if (!all(vapply(vars1, is.name, NA))) return(NULL)
  names <- vapply(vars1, as.character, "")
  if (!all(nzchar(names)) || !all(names %in% names(data)) || "scale" %in% names) return(NULL)
  columns <- unname(.subset(data, names))
  n <- .row_names_info(data, 2L)
  # asked of all columns at once, by primitives
  types <- vapply(columns, typeof, "")
  if (!all(types %in% c("logical", "integer", "double", "complex", "character", "raw")) ||
      !all(lengths(columns) == n) || any(lengths(lapply(columns, attr, "dim")) > 0L)) {
    return(NULL)
  }
  predvars <- vars
  # makepredictcall() gives a plain column's call back unless a method for its
  # class says otherwise: it is asked only for the classes that have one
  # (a column without a class attribute has its type's implicit class: the
  # columns are told apart by a string key, as match() on a list of class
  # vectors would deparse each one)
  key <- types
  for (i in which(lengths(lapply(columns, oldClass)) > 0L)) {
    key[i] <- paste(c("", oldClass(columns[[i]])), collapse = "\r")
  }
  keys <- unique(key)
  kind <- match(key, keys)
  kinds <- lapply(columns[match(keys, key)], .class2)
  ask <- vapply(kinds, hasPredictCallMethod, logical(1))[kind]
  for (i in which(ask)) predvars[[i + 1L]] <- stats::makepredictcall(columns[[i]], vars[[i + 1L]])
  attr(terms, "predvars") <- predvars
  names(columns) <- names
  # .MFclass() of columns of one class and type is one answer
  sig <- kind * 8L + match(types, c("logical", "integer", "double", "complex", "character", "raw"))
  sigs <- unique(sig)
  dataClasses <- vapply(columns[match(sigs, sig)], stats::.MFclass, "")[match(sig, sigs)]
  names(dataClasses) <- names
  attr(terms, "dataClasses") <- dataClasses
  structure(columns, row.names = .row_names_info(data, 0L), class = "data.frame", terms = terms)
}

# Whether makepredictcall() has a method, where model.frame() would find it,
# for a class of `classes` (as dispatch sees them).
hasPredictCallMethod <- function(classes) {
  stats <- getNamespace("stats")
  table <- stats[[".__S3MethodsTable__."]]
  for (m in paste0("makepredictcall.", classes)) {
    if (exists(m, envir = stats) || exists(m, envir = table, inherits = FALSE)) return(TRUE)
  }
  FALSE
}

# Columns of `data` that the formula reads must be plain and unique: a
# duplicated name would be read as its first column without a word.
checkFrameColumns <- function(formula, data) {
  checkListColumns(formula, data)
  env <- environment(formula)
  for (name in setdiff(all.vars(formula), c(".", names(data)))) {
    if (is.null(env) || !exists(name, envir = env)) {
      stop(sprintf("variable '%s' is not in 'data'", name), call. = FALSE)
    }
  }
  dup <- unique(names(data)[duplicated(names(data))])
  if (!length(dup)) return(invisible())
  used <- all.vars(formula)
  if ("." %in% used) used <- names(data)
  used <- intersect(dup, used)
  if (length(used)) {
    stop(sprintf("'data' has duplicated column names: %s",
                 paste0("'", used, "'", collapse = ", ")), call. = FALSE)
  }
}

# A list column is refused by its name before model.frame() reports it in
# its own words.
checkListColumns <- function(formula, data) {
  used <- all.vars(formula)
  if ("." %in% used) used <- names(data)
  used <- intersect(used, names(data))
  lists <- vapply(.subset(data, used), is.list, NA)
  for (name in used[lists]) {
    x <- .subset2(data, name)
    if (is.list(x) && !is.data.frame(x)) {
      stop(sprintf("variable '%s' is a list column: a cue needs a vector of values", name),
           call. = FALSE)
    }
  }
}

# model.frame() refuses POSIXlt columns (lists underneath): as POSIXct they
# are the same instants.
ctTimes <- function(data) {
  if (!"POSIXlt" %in% unlist(lapply(data, oldClass))) return(data)
  lt <- vapply(data, inherits, logical(1), "POSIXlt")
  if (any(lt)) data[lt] <- lapply(data[lt], as.POSIXct)
  data
}

# Case weights: NULL when none were given, else non-negative finite numbers.
frameWeights <- function(w) {
  if (is.null(w)) return(NULL)
  if (!is.numeric(w) || is.object(w) && !inherits(w, "AsIs") || !is.null(dim(w))) {
    stop("'weights' must be a vector of numbers, one per case", call. = FALSE)
  }
  w <- as.vector(unclass(w), "double")
  if (anyNA(w)) {
    stop(sprintf("'weights' must not be missing (case %d is)", which(is.na(w))[1L]),
         call. = FALSE)
  }
  if (any(!is.finite(w) | w < 0)) {
    bad <- which(!is.finite(w) | w < 0)[1L]
    stop(sprintf("'weights' must be finite and at least 0 (case %d is %s)", bad, format(w[bad])),
         call. = FALSE)
  }
  if (length(w) && !any(w > 0)) stop("'weights' must not all be 0", call. = FALSE)
  # every count is a sum of weights, and the goals multiply two counts: their
  # product must stay a number
  most <- sqrt(.Machine$double.xmax)
  total <- sum(w)
  if (!(total <= most)) {
    stop(sprintf(paste("'weights' sum to %s, beyond %s, where products of counts overflow:",
                       "divide them by a common factor"),
                 if (is.finite(total)) format(total, digits = 3) else "more than the largest number",
                 format(most, digits = 3)), call. = FALSE)
  }
  w
}

# The response's levels in their order: a factor's own (unused ones
# included), the sorted labels of text, FALSE/TRUE and 0/1.
responseClasses <- function(y) {
  if (is.factor(y)) return(levels(y))
  if (is.character(y)) return(sort(unique(y[!is.na(y)])))
  if (is.logical(y)) return(c("FALSE", "TRUE"))
  if (is.numeric(y) && is.null(oldClass(y))) return(c("0", "1"))
  character()
}

# The response the criterion is made from: a factor without the levels that
# have no case (a factor of three levels, one unused, is a two-class
# response), except `positive`, whose absence the criterion reports.
criterionColumn <- function(y, positive) {
  if (!is.factor(y)) return(y)
  seen <- factorCounts(y) > 0L
  named <- is.character(positive) && length(positive) == 1L
  keep <- seen | (named & levels(y) %in% positive)
  if (all(keep)) return(y)
  factor(y, levels = levels(y)[keep], exclude = NULL)
}

# tabulate() of a factor's codes, read in place and counted on every core
# (as.integer() would copy them); a factor whose codes are not integers, as
# R's own functions read it.
factorCounts <- function(x) {
  if (typeof(x) == "integer") .Call(zoroze_factorCounts, x, nlevels(x)) else tabulate(as.integer(x), nlevels(x))
}

# One column per predictor term of `terms` from the model frame `mf` (for
# the response too), named by the variable as model.frame() names it, an
# interaction by its variables joined with ":".
termColumns <- function(terms, mf) {
  factors <- attr(terms, "factors")
  labels <- attr(terms, "term.labels")
  if (!length(labels)) return(list())
  names <- names(mf)
  # the variables of each term, found in one pass over the table
  at <- which(factors > 0, arr.ind = TRUE)
  # terms of one variable each (the table's columns in order), none of them
  # I() or a matrix: the columns as they are
  if (nrow(at) == length(labels) && identical(unname(at[, 2L]), seq_along(labels))) {
    vars <- unname(at[, 1L])
    out <- .subset(mf, vars)
    if (!"AsIs" %in% unlist(lapply(out, oldClass)) && !any(lengths(lapply(out, attr, "dim")) > 0L)) {
      names(out) <- names[vars]
      return(out)
    }
  }
  used <- unname(split(unname(at[, 1L]), factor(at[, 2L], levels = seq_along(labels))))
  out <- lapply(seq_along(labels), function(j) {
    vars <- used[[j]]
    if (length(vars) == 1L) {
      plainColumn(.subset2(mf, vars), names[vars])
    } else {
      interactionColumn(lapply(vars, function(v) plainColumn(.subset2(mf, v), names[v])),
                        labels[j])
    }
  })
  names(out) <- vapply(used, function(vars) paste(names[vars], collapse = ":"), "")
  out
}

# A column as a cue reads it: without the AsIs class of I(), and a
# one-column matrix that a transformation gave (scale(x)) as a vector.
plainColumn <- function(x, name) {
  if (inherits(x, "AsIs")) {
    cls <- setdiff(oldClass(x), "AsIs")
    oldClass(x) <- if (length(cls)) cls else NULL
  }
  if (is.matrix(x) && ncol(x) == 1L && is.atomic(x) && is.null(oldClass(x)) &&
      grepl("(", name, fixed = TRUE)) {
    x <- as.vector(x)
  }
  x
}

# An interaction as one variable: the product of plain numbers, or the
# combination of categorical values ("a:b"). Mixing the two has no
# single reading and is refused.
interactionColumn <- function(parts, label) {
  number <- vapply(parts, function(x) is.numeric(x) && !is.object(x) && is.null(dim(x)),
                   logical(1))
  category <- vapply(parts, function(x) {
    (is.factor(x) || is.character(x) || is.logical(x)) && is.null(dim(x))
  }, logical(1))
  if (all(number)) return(Reduce(`*`, parts))
  if (all(category)) {
    labels <- lapply(parts, as.character)
    value <- do.call(paste, c(labels, sep = ":"))
    value[Reduce(`|`, lapply(labels, is.na))] <- NA_character_
    return(value)
  }
  stop(sprintf(paste("the interaction '%s' must join numbers only or categorical",
                     "variables only"), label), call. = FALSE)
}

# A data frame of the columns as they are, names unchanged ("log(x)"), with
# the row names of the data frame `like`. They are taken in R's own compact
# form: attr(like, "row.names") would expand automatic ones to 1:n, which
# setting them scans again, an n-long vector and a pass for nothing.
asFrame <- function(columns, like) {
  attr(columns, "row.names") <- .row_names_info(like, 0L)
  class(columns) <- "data.frame"
  columns
}

# The columns of new data that the cues of `tree` read, built as growing
# built them; a tree without terms reads newdata's columns by name.
predictorFrame <- function(tree, newdata) {
  checkNewdata(newdata)
  terms <- tree@terms
  if (is.null(terms)) return(newdata)
  needed <- unique(vapply(realCues(tree@vostcues), function(k) k@name, ""))
  if (!length(needed)) return(asFrame(list(), newdata))
  termsFrame(terms, needed, newdata)
}

# The columns `needed` (names of the training frame) of newdata under the
# training terms, with the transformations as model.frame() predicts them
# (its "predvars": scale() with the training centre).
termsFrame <- function(terms, needed, newdata) {
  vars <- attr(terms, "variables")[-1L]
  predvars <- attr(terms, "predvars")
  predvars <- if (is.null(predvars)) vars else predvars[-1L]
  varNames <- vapply(vars, frameName, "")
  parts <- lapply(needed, variablePositions, terms = terms, varNames = varNames)
  used <- sort(unique(unlist(parts)))
  columns <- attr(terms, "dataColumns")
  for (v in used) {
    absent <- setdiff(intersect(all.vars(vars[[v]]), columns), names(newdata))
    if (length(absent)) {
      stop(sprintf("variable '%s' is not in 'newdata'", absent[1L]), call. = FALSE)
    }
  }
  plain <- vapply(predvars[used], is.name, logical(1)) &
    varNames[used] %in% names(newdata)
  # columns taken as they are need no model frame, which costs more than the
  # prediction itself on a few cases
  mf <- if (all(plain)) lapply(varNames[used], function(name) newdata[[name]]) else {
    f <- stats::as.formula(call("~", Reduce(function(a, b) call("+", a, b), predvars[used])),
                           env = environment(terms))
    tryCatch(stats::model.frame(f, ctTimes(newdata), na.action = stats::na.pass),
             error = function(e) {
               stop(sprintf("cannot compute the tree's variables on 'newdata': %s",
                            conditionMessage(e)), call. = FALSE)
             })
  }
  byVariable <- stats::setNames(vector("list", length(vars)), varNames)
  for (k in seq_along(used)) {
    byVariable[[used[k]]] <- plainColumn(mf[[k]], varNames[used[k]])
  }
  out <- lapply(seq_along(needed), function(i) {
    v <- parts[[i]]
    if (length(v) == 1L) byVariable[[v]] else interactionColumn(byVariable[v], needed[i])
  })
  asFrame(stats::setNames(out, needed), newdata)
}

# What the variable `name` of a tree's cue stands for in the data: the
# column's name for a plain column (and for every cue of a tree without
# terms), else the expression of the formula (`log(glu)`), an interaction
# as the call `a:b` of its parts. For writers of the tree in other
# languages, which must refuse what they cannot write exactly.
cueVariable <- function(tree, name) {
  terms <- tree@terms
  if (is.null(terms)) return(as.name(name))
  vars <- attr(terms, "variables")[-1L][variablePositions(terms, name)]
  Reduce(function(a, b) call(":", a, b), vars)
}

# The positions among the variables of `terms` of the column `name` of the
# training frame: one for a variable, its parts' for an interaction.
variablePositions <- function(terms, name,
                              varNames = vapply(attr(terms, "variables")[-1L], frameName, "")) {
  at <- match(name, varNames)
  if (!is.na(at)) return(at)
  factors <- attr(terms, "factors")
  for (j in seq_len(ncol(factors))) {
    v <- which(factors[, j] > 0)
    if (identical(paste(varNames[v], collapse = ":"), name)) return(v)
  }
  stop(sprintf("the tree's terms have no variable '%s'", name), call. = FALSE)
}

# The response of newdata under the tree's terms, or its column by name for
# a tree without terms; NULL when newdata does not hold it.
responseOfNewdata <- function(tree, newdata) {
  terms <- tree@terms
  name <- tree@criterion@name
  if (is.null(terms) || !attr(terms, "response")) return(newdata[[name]])
  at <- attr(terms, "response")
  expr <- attr(terms, "variables")[[at + 1L]]
  predvars <- attr(terms, "predvars")
  if (!is.null(predvars)) expr <- predvars[[at + 1L]]
  absent <- setdiff(intersect(all.vars(expr), attr(terms, "dataColumns")), names(newdata))
  if (length(absent)) return(NULL)
  y <- tryCatch(eval(expr, newdata, environment(terms)), error = function(e) {
    stop(sprintf("cannot compute the response '%s' on 'newdata': %s", name,
                 conditionMessage(e)), call. = FALSE)
  })
  plainColumn(y, name)
}

# A variable's name as model.frame() gives it: a name as it is, a call
# deparsed with backticks where needed.
frameName <- function(x) {
  paste(deparse(x, width.cutoff = 500L, backtick = !is.symbol(x) && is.language(x)),
        collapse = " ")
}

# A tree grown on `frame` with what it keeps of it. The slots are set as
# made() sets them, without the class checks of `@<-` (the values are of
# the slots' classes): a family sets them on every tree.
framedTree <- function(tree, frame) {
  attr(tree, "weights") <- if (is.null(frame$weights)) numeric() else frame$weights
  attr(tree, "terms") <- frame$terms
  attr(tree, "classes") <- frame$classes
  if (is.null(frame$naAction)) {
    methods::slot(tree, "naAction", check = FALSE) <- NULL
  } else {
    attr(tree, "naAction") <- frame$naAction
  }
  tree
}

# What na.action left out of the cases a tree counts: NULL once the tree is
# scored on other data (and for a tree saved before it was kept).
treeNaAction <- function(tree) {
  if (!methods::.hasSlot(tree, "naAction") || !identical(tree@scoredOn, "training")) return(NULL)
  tree@naAction
}

# Response and predictor names of a formula whose predictors are columns
# used as they are: terms that are not columns (transformations,
# interactions, offsets) are refused with their names, never dropped.
# plotCues() reads its formula this way.
formulaVariables <- function(formula, data) {
  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop("'formula' must look like response ~ predictors", call. = FALSE)
  }
  if (!is.name(formula[[2L]])) {
    stop("the response must be a single column of 'data'", call. = FALSE)
  }
  response <- as.character(formula[[2L]])
  if (!response %in% names(data)) {
    stop(sprintf("variable '%s' is not in 'data'", response), call. = FALSE)
  }
  dup <- unique(names(data)[duplicated(names(data))])
  terms <- tryCatch(stats::terms(formula, data = if (length(dup)) data[!duplicated(names(data))] else data),
                    error = function(e) {
                      stop(sprintf("cannot read the formula: %s", conditionMessage(e)),
                           call. = FALSE)
                    })
  offsets <- attr(terms, "offset")
  if (length(offsets)) {
    bad <- vapply(attr(terms, "variables")[-1L][offsets], deparse1, "")
    stop(sprintf("growTree() cannot use offset terms: %s", paste(bad, collapse = ", ")),
         call. = FALSE)
  }
  labels <- attr(terms, "term.labels")
  # non-syntactic column names come back quoted in backticks
  labels <- sub("^`(.*)`$", "\\1", labels)
  notColumns <- setdiff(labels, names(data))
  if (length(notColumns)) {
    stop(sprintf(paste("predictors must be columns of 'data', used as they are;",
                       "these terms are not: %s"),
                 paste0("'", notColumns, "'", collapse = ", ")), call. = FALSE)
  }
  predictors <- setdiff(labels, response)
  if (!length(predictors)) stop("the formula names no predictor", call. = FALSE)
  used <- intersect(dup, c(response, predictors))
  if (length(used)) {
    stop(sprintf("'data' has duplicated column names: %s",
                 paste0("'", used, "'", collapse = ", ")), call. = FALSE)
  }
  list(response = response, predictors = predictors)
}
