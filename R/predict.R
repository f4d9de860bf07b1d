#' @include show.R
NULL

#' Predictions of a fast-and-frugal tree
#'
#' A case passes the cues in order and leaves at the first one that takes it;
#' a case no cue takes gets the default class (the class opposite to the last
#' cue's). The exits are found by a native pass that applies each cue's
#' test to its column, and the classes are built from integer codes.
#'
#' A missing value is never taken by a cue (a cue on the level `NA` of a
#' factor takes the missing values). A level of a categorical variable that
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
#' @param object An `fftree`.
#' @param newdata A data frame with the variables of the tree's cues; when
#'   missing, the training cases.
#' @param type `"class"`: the predicted class, a factor with the criterion's
#'   two labels; `"prob"`: the share of positive training cases at the exit
#'   the case reaches (with `laplace`, smoothed); `"level"`: the exit level,
#'   0 for the cases no cue took.
#' @param laplace For `"prob"`, the number of cases of each class added to
#'   every exit's training counts (Laplace smoothing): an exit with `p`
#'   positive and `q` negative cases gives `(p + laplace) / (p + q + 2 *
#'   laplace)`. With the default 0, an exit that took no known training case
#'   gives the share of positive cases among all of them.
#' @param ... Unused.
#' @return A vector with one element per case.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' table(predict(tree, MASS::Pima.te), MASS::Pima.te$type)
#' head(predict(tree, MASS::Pima.te, type = "prob"))
#' @export
predict.fftree <- function(object, newdata, type = c("class", "prob", "level"), laplace = 0,
                           ...) {
  if (!missing(newdata) && inherits(newdata, "tbl_sql")) return(predictTable(object, newdata, type, laplace))
  type <- matchChoice(type, c("class", "prob", "level"), "type")
  if (!is.numeric(laplace) || length(laplace) != 1L || is.na(laplace) || laplace < 0 ||
      !is.finite(laplace)) {
    stop("'laplace' must be a number of at least 0", call. = FALSE)
  }
  laplace <- as.vector(laplace)
  level <- if (missing(newdata)) as.integer(object@predictedBy) else exitLevels(object, newdata)
  crit <- object@criterion
  switch(type,
    level = level,
    class = {
      # class codes per exit (the residual cases first): 1 negative, 2 positive
      cues <- object@vostcues
      codes <- c(defaultPred(cues), vapply(cues, function(k) k@pred, numeric(1))) + 1
      cls <- .Call(zoroze_exitValues, level, as.integer(codes))
      attr(cls, "levels") <- c(crit@negative, crit@positive)
      class(cls) <- "factor"
      cls
    },
    prob = .Call(zoroze_exitValues, level, as.numeric(exitProbabilities(object, laplace)))
  )
}

# Per exit (residual first, then level 1, 2, ...), the share of positive
# training cases among the known ones that left there, smoothed by adding
# `laplace` cases of each class.
exitProbabilities <- function(tree, laplace = 0) {
  pos <- c(tree@restHi + tree@restMi, tree@resHi + tree@resMi)
  neg <- c(tree@restFa + tree@restCr, tree@resFa + tree@resCr)
  p <- (pos + laplace) / (pos + neg + 2 * laplace)
  base <- mean(tree@criterion@result, na.rm = TRUE)
  p[!is.finite(p)] <- if (is.finite(base)) base else NA_real_
  p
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

cueExits <- function(cues, newdata) {
  checkNewdata(newdata)
  n <- nrow(newdata)
  if (!length(cues)) return(integer(n))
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
    lookup = lapply(inputs, function(i) i$lookup)
  )
  columns <- columns[reads]
  if (!length(columns)) columns <- list(logical(n))  # the length of the cases
  predictExits(columns, spec, threads = getThreads())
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
#' @param tree An `fftree`.
#' @param newdata A data frame with the response and the cues' variables.
#' @return An `fftree` with the same cues, scored on `newdata`; use
#'   [summary()][summary.fftree] for its statistics.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' summary(scoreTree(tree, MASS::Pima.te))$stats
#' @export
scoreTree <- function(tree, newdata) {
  if (inherits(newdata, "tbl_sql")) return(scoreTable(tree, newdata))
  checkIs(tree, "fftree", "tree")
  checkNewdata(newdata)
  crit <- tree@criterion
  y <- newdata[[crit@name]]
  if (is.null(y)) stop(sprintf("the response '%s' is not in 'newdata'", crit@name), call. = FALSE)
  newCrit <- criterion(responseOn(y, crit), positive = crit@positive, name = crit@name)
  out <- tree
  out@criterion <- newCrit
  out@vostcues <- cuesOn(tree, newdata)
  updateDravo(out)
}
