#' @include show.R
NULL

#' Predictions of a fast-and-frugal tree
#'
#' A case passes the cues in order and leaves at the first one that takes it;
#' a case no cue takes gets the default class (the class opposite to the last
#' cue's). The exits are found by the native evaluation.
#'
#' A missing value is never taken by a cue. A level of a categorical variable
#' that the tree never saw matches no `"=="` cue, so the case passes on to the
#' next cue.
#'
#' @param object An `fftree`.
#' @param newdata A data frame with the variables of the tree's cues; when
#'   missing, the training cases.
#' @param type `"class"`: the predicted class, a factor with the criterion's
#'   two labels; `"prob"`: the share of positive training cases at the exit
#'   the case reaches; `"level"`: the exit level, 0 for the cases no cue took.
#' @param ... Unused.
#' @return A vector with one element per case.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' table(predict(tree, MASS::Pima.te), MASS::Pima.te$type)
#' head(predict(tree, MASS::Pima.te, type = "prob"))
#' @export
predict.fftree <- function(object, newdata, type = c("class", "prob", "level"), ...) {
  type <- match.arg(type)
  level <- if (missing(newdata)) as.integer(object@predictedBy) else exitLevels(object, newdata)
  cues <- object@vostcues
  crit <- object@criterion
  switch(type,
    level = level,
    class = {
      pred <- c(vapply(cues, function(k) k@pred, numeric(1)), defaultPred(cues))
      L <- length(cues)
      cls <- pred[ifelse(level == 0, L + 1L, level)]
      factor(ifelse(cls == 1, crit@positive, crit@negative),
             levels = c(crit@negative, crit@positive))
    },
    prob = exitProbabilities(object)[level + 1L]
  )
}

# Per exit (residual first, then level 1, 2, ...), the share of positive
# training cases among the known ones that left there.
exitProbabilities <- function(tree) {
  pos <- c(tree@restHi + tree@restMi, tree@resHi + tree@resMi)
  neg <- c(tree@restFa + tree@restCr, tree@resFa + tree@resCr)
  p <- pos / (pos + neg)
  base <- mean(tree@criterion@result, na.rm = TRUE)
  p[!is.finite(p)] <- if (is.finite(base)) base else NA_real_
  p
}

# The cues of a tree recomputed on other cases.
cuesOn <- function(tree, newdata) {
  if (!is.data.frame(newdata)) stop("'newdata' must be a data frame", call. = FALSE)
  lapply(tree@vostcues, function(k) {
    x <- newdata[[k@name]]
    if (is.null(x)) stop(sprintf("variable '%s' is not in 'newdata'", k@name), call. = FALSE)
    # a column of nothing but missing values may come in any type
    if (k@kind == "numeric" && !is.numeric(x) && is.atomic(x) && all(is.na(x))) {
      x <- rep(NA_real_, length(x))
    }
    if (k@kind == "numeric" && !is.numeric(x)) {
      stop(sprintf("variable '%s' must be numeric, as in the training data", k@name),
           call. = FALSE)
    }
    k@predicts <- cueTakes(x, k@kind, k@test, k@split, k@label)
    k
  })
}

exitLevels <- function(tree, newdata) {
  cues <- cuesOn(tree, newdata)
  probe <- new("fftree", criterion = new("criterion", result = rep(NA, nrow(newdata))))
  as.integer(updateDravo2(probe, cues)@predictedBy)
}

#' Score a tree on other cases
#'
#' The tree's cues are applied to `newdata` and scored against its response,
#' which must be a column of `newdata` under the same name.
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
  stopifnot(is(tree, "fftree"))
  crit <- tree@criterion
  y <- newdata[[crit@name]]
  if (is.null(y)) stop(sprintf("the response '%s' is not in 'newdata'", crit@name), call. = FALSE)
  newCrit <- criterion(y, positive = crit@positive, name = crit@name)
  out <- tree
  out@criterion <- newCrit
  out@vostcues <- cuesOn(tree, newdata)
  updateDravo(out)
}
