#' @include show.R
NULL

#' Predictions of a fast-and-frugal tree
#'
#' A case passes the cues in order and leaves at the first one that takes it;
#' a case no cue takes gets the default class (the class opposite to the last
#' cue's). The exits are found by a native pass that applies each cue's
#' test to its column, and the classes are built from integer codes.
#'
#' A missing value is taken only by a cue that takes missing values ("If
#' bmi >= 33.25 or bmi is missing"; [takesMissing()]) and by a cue on the
#' level `NA` of a factor. A level of a categorical variable that
#' the tree never saw matches no `"=="` cue, so the case passes on to the
#' next cue.
#'
#' A column of `newdata` may come in another type than in the training data
#' where the meaning is plain: integer for double and back, 0/1 or the words
#' `"TRUE"`/`"FALSE"` for a logical, character for a factor (matched by
#' label), text for a date or date-time, a time difference in other units.
#' Anything else (text for a number, numbers for a factor whose levels are
#' not numbers, a date for a number) is an error that names the variable. A
#' column of nothing but missing values is missing values, whatever its type.
#'
#' The classes come as a factor with the response's levels in their order,
#' unused ones included, so that `table(truth, predict(tree, newdata))` and
#' `as.integer()` line up with the response. A tree grown from a formula
#' computes its predictors from `newdata` as growing did (`log(x)` from
#' `x`); `newdata` needs only the variables of the cues it uses. The values
#' keep the row names of `newdata` unless they are the positions 1, 2, ...
#' (as the automatic ones are).
#'
#' @param object An `fftree`.
#' @param newdata A data frame with the variables of the tree's cues; when
#'   missing, the training cases.
#' @param type `"class"`: the predicted class, a factor with the response's
#'   levels in their order (a tree made without a response, by [fftree()],
#'   has the criterion's two labels, negative first); `"prob"`: a matrix of
#'   one row per case and one column per class, named by the class and in
#'   the order of the levels, holding the (weighted) share of training cases
#'   of that class at the exit the case reaches (with `laplace`, smoothed);
#'   the rows sum to 1; `"level"`: the exit level, 0 for the cases no cue
#'   took and for every case of a tree without a real cue ("Always predict
#'   ...").
#' @param laplace For `"prob"`, the weight of cases of each class added to
#'   every exit's training counts (Laplace smoothing): an exit with `p`
#'   positive and `q` negative cases gives `(p + laplace) / (p + q + 2 *
#'   laplace)`. With the default 0, an exit that took no known training case
#'   gives the share of positive cases among all of them.
#' @param ... Unused; any argument given here is an error that names it (a
#'   misspelt `newdata` or `type` would otherwise be ignored).
#' @return `"class"`: a factor; `"prob"`: a matrix with two columns;
#'   `"level"`: an integer vector; one element or row per case, named by the
#'   row names of `newdata` unless they are 1, 2, ...
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' table(predict(tree, MASS::Pima.te), MASS::Pima.te$type)
#' head(predict(tree, MASS::Pima.te, type = "prob"))
#' @export
predict.fftree <- function(object, newdata, type = c("class", "prob", "level"), laplace = 0,
                           ...) {
  checkDots(..., fun = "predict")
  if (!missing(newdata) && inherits(newdata, "tbl_sql")) return(predictTable(object, newdata, type, laplace))
  type <- matchChoice(type, c("class", "prob", "level"), "type")
  if (!is.numeric(laplace) || length(laplace) != 1L || is.na(laplace) || laplace < 0 ||
      !is.finite(laplace)) {
    stop("'laplace' must be a number of at least 0", call. = FALSE)
  }
  laplace <- as.vector(laplace)
  # the training exits and the counts per exit must be of the tree's own cues
  if (missing(newdata) || type == "prob") checkStatsOfCues(object)
  if (missing(newdata)) {
    level <- as.integer(object@predictedBy)
    caseNames <- NULL
    # the value of each case's exit, from a value per exit
    exitValue <- function(table) .Call(zoroze_exitValues, level, table)
  } else {
    checkNewdata(newdata)
    frame <- predictorFrame(object, newdata)
    caseNames <- ownRowNames(newdata)
    # straight from the cues: no n-long levels on the way
    exitValue <- function(table) cueExits(object@vostcues, frame, table)
  }
  crit <- object@criterion
  classes <- treeClasses(object)
  out <- switch(type,
    level = {
      if (!missing(newdata)) level <- cueExits(object@vostcues, frame)
      if (isConstantTree(object@vostcues)) level[] <- 0L
      names(level) <- caseNames
      level
    },
    class = {
      # class codes per exit (the residual cases first), as positions in the levels
      cues <- object@vostcues
      preds <- c(defaultPred(cues), vapply(cues, function(k) k@pred, numeric(1)))
      codes <- match(ifelse(preds == 1, crit@positive, crit@negative), classes)
      cls <- exitValue(as.integer(codes))
      attr(cls, "levels") <- classes
      class(cls) <- "factor"
      names(cls) <- caseNames
      cls
    },
    prob = {
      p <- as.numeric(exitProbabilities(object, laplace))
      pair <- c(crit@negative, crit@positive)
      pair <- pair[order(match(pair, classes))]
      # both columns filled natively, per exit: no n-long temporaries
      table <- if (pair[1L] == crit@positive) cbind(p, 1 - p) else cbind(1 - p, p)
      out <- exitValue(table)
      dimnames(out) <- list(caseNames, pair)
      out
    }
  )
  # the training cases na.exclude left out get NA, as glm's do
  if (missing(newdata)) stats::napredict(treeNaAction(object), out) else out
}

# The row names of a data frame unless they are the positions 1, 2, ...,
# which name nothing (automatic ones, or those of MASS::Pima.tr).
ownRowNames <- function(data) {
  if (.row_names_info(data) <= 0L) return(NULL)
  rn <- row.names(data)
  if (identical(rn, as.character(seq_along(rn)))) NULL else rn
}

# The levels of the tree's class factor: the response's levels in their
# order; for a tree made without them, the criterion's two labels, negative
# first (FALSE before TRUE, 0 before 1 whichever is positive).
treeClasses <- function(tree) {
  if (length(tree@classes)) return(tree@classes)
  crit <- tree@criterion
  pair <- c(crit@negative, crit@positive)
  if (setequal(pair, c("FALSE", "TRUE")) || setequal(pair, c("0", "1"))) sort(pair) else pair
}

# Per exit (residual first, then level 1, 2, ...), the (weighted) share of
# positive training cases among the known ones that left there, smoothed by
# adding `laplace` cases of each class.
exitProbabilities <- function(tree, laplace = 0) {
  counts <- exitCounts(tree)
  last <- nrow(counts)
  order <- c(last, seq_len(last - 1L))
  pos <- counts[order, "pos"]
  neg <- counts[order, "neg"]
  p <- (pos + laplace) / (pos + neg + 2 * laplace)
  base <- sum(pos) / (sum(pos) + sum(neg))
  p[!is.finite(p)] <- if (is.finite(base)) base else NA_real_
  unname(p)
}

# The column of new data that a cue reads.
newColumn <- function(newdata, name) {
  x <- newdata[[name]]
  if (is.null(x)) stop(sprintf("variable '%s' is not in 'newdata'", name), call. = FALSE)
  x
}

checkNewdata <- function(newdata) {
  if (!is.data.frame(newdata)) stop("'newdata' must be a data frame", call. = FALSE)
}

# The cues of a tree with their flags recomputed on other cases.
cuesOn <- function(tree, newdata) {
  checkNewdata(newdata)
  n <- nrow(newdata)
  lapply(tree@vostcues, function(k) {
    k@predicts <- if (k@kind == "constant") rep(TRUE, n) else cueFlags(k, newColumn(newdata, k@name))
    k
  })
}

# The level at which each case of newdata leaves the tree, 0 for none.
exitLevels <- function(tree, newdata) cueExits(tree@vostcues, newdata)

cueExits <- function(cues, newdata, table = NULL) {
  checkNewdata(newdata)
  n <- nrow(newdata)
  if (!length(cues)) {
    return(if (is.null(table)) integer(n) else .Call(zoroze_exitValues, integer(n), table))
  }
  inputs <- lapply(cues, function(k) {
    if (k@kind == "constant") list(all = TRUE) else cueInput(k, newColumn(newdata, k@name))
  })
  # one column per cue that reads one: the numbers it compares or its codes
  columns <- lapply(inputs, function(i) if (!is.null(i$values)) i$values else i$codes)
  reads <- !vapply(columns, is.null, logical(1))
  col <- cumsum(reads)
  col[!reads] <- NA_integer_
  spec <- exitCues(
    kind = vapply(inputs, function(i) {
      if (!is.null(i$all)) "all" else if (!is.null(i$values)) "compare" else "lookup"
    }, ""),
    col = col,
    test = vapply(cues, function(k) k@test, ""),
    split = vapply(cues, function(k) k@split, numeric(1)),
    lookup = lapply(inputs, function(i) i$lookup),
    missing = vapply(cues, cueTakesMissing, logical(1))
  )
  columns <- columns[reads]
  if (!length(columns)) columns <- list(logical(n))  # the length of the cases
  predictExits(columns, spec, threads = getThreads(), table = table)
}

# The response of new cases with the labels of the tree's two classes as its
# levels, so that new data in which one class does not occur is read too. A
# logical response and a 0/1 one stand for each other (TRUE is 1); either
# one for a tree of other classes is refused.
responseOn <- function(y, crit) {
  classes <- c(crit@negative, crit@positive)
  logicalClasses <- setequal(classes, c("FALSE", "TRUE"))
  binaryClasses <- setequal(classes, c("0", "1"))
  number <- is.numeric(y) && is.null(oldClass(y))
  if (is.logical(y) && binaryClasses) return(as.integer(y))
  if (number && logicalClasses) {
    if (!all(y[!is.na(y)] %in% c(0, 1))) {
      stop(sprintf("the response '%s' is logical in the tree; in 'newdata' it may hold only 0 and 1",
                   crit@name), call. = FALSE)
    }
    return(y == 1)
  }
  if ((is.logical(y) && !logicalClasses) || (number && !binaryClasses)) {
    stop(sprintf("the response '%s' in 'newdata' is %s, but the tree's classes are %s", crit@name,
                 describeType(y), paste(classes, collapse = ", ")), call. = FALSE)
  }
  if (!is.character(y) && !is.factor(y)) return(y)
  y <- as.character(y)
  unknown <- setdiff(unique(y[!is.na(y)]), classes)
  if (length(unknown)) {
    stop(sprintf("the response '%s' in 'newdata' has labels that are not the tree's classes (%s): %s",
                 crit@name, paste(classes, collapse = ", "), paste0("'", unknown, "'", collapse = ", ")),
         call. = FALSE)
  }
  factor(y, levels = classes)
}

#' Score a tree on other cases
#'
#' The tree's cues are applied to `newdata` and scored against its response,
#' which must be a column of `newdata` under the same name. A factor or text
#' response is read by the labels of the tree's two classes, so one of them
#' may be absent; any other label is an error. A logical response and a 0/1
#' one may stand for each other (`TRUE` is 1); for a tree of other classes
#' either is an error.
#'
#' A tree grown from a formula computes its response and predictors from
#' `newdata` as growing did (the response `I(y == "Yes")` from `y`).
#'
#' @param tree An `fftree`.
#' @param newdata A data frame with the response and the cues' variables.
#' @param weights `NULL`, or case weights of the cases of `newdata`:
#'   non-negative finite numbers, one per row. The scored tree keeps them in
#'   its `weights` slot, for the statistics that weigh cases.
#' @return An `fftree` with the same cues, scored on `newdata`; use
#'   [summary()][summary.fftree] for its statistics.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' summary(scoreTree(tree, MASS::Pima.te))$stats
#' @export
scoreTree <- function(tree, newdata, weights = NULL) {
  if (inherits(newdata, "tbl_sql")) return(scoreTable(tree, newdata))
  checkIs(tree, "fftree", "tree")
  checkNewdata(newdata)
  crit <- tree@criterion
  y <- responseOfNewdata(tree, newdata)
  if (is.null(y)) stop(sprintf("the response '%s' is not in 'newdata'", crit@name), call. = FALSE)
  if (!is.null(weights)) {
    weights <- frameWeights(weights)
    if (length(weights) != nrow(newdata)) {
      stop(sprintf("'weights' has %d values for the %d cases of 'newdata'", length(weights),
                   nrow(newdata)), call. = FALSE)
    }
  }
  newCrit <- criterion(responseOn(y, crit), positive = crit@positive, name = crit@name)
  out <- tree
  out@criterion <- newCrit
  out@vostcues <- cuesOn(tree, predictorFrame(tree, newdata))
  out@weights <- if (is.null(weights)) numeric() else weights
  out@naAction <- NULL
  out@scoredOn <- dataLabel(substitute(newdata))
  updateDravo(out)
}
