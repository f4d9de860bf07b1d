# Classification statistics from the four outcome counts, shared by growing
# (the goal of a candidate tree) and by summaries.

goals <- c("bacc", "acc", "wacc", "cost")

# Default costs: each error costs 1, each correct answer nothing.
defaultCost <- c(hi = 0, fa = 1, mi = 1, cr = 0)

checkCost <- function(cost) {
  if (!is.numeric(cost) || length(cost) != 4L || anyNA(cost)) {
    stop("'cost' must be four numbers: the cost of a hit, false alarm, miss and ",
         "correct rejection", call. = FALSE)
  }
  if (is.null(names(cost))) names(cost) <- names(defaultCost)
  if (!setequal(names(cost), names(defaultCost))) {
    stop("'cost' must be named hi, fa, mi and cr", call. = FALSE)
  }
  cost[names(defaultCost)]
}

checkWeight <- function(sens.w) {
  if (!is.numeric(sens.w) || length(sens.w) != 1L || is.na(sens.w) || sens.w < 0 || sens.w > 1) {
    stop("'sens.w' must be a number between 0 and 1", call. = FALSE)
  }
  sens.w
}

# Value of the goal for vectors of counts: higher is better (cost is negated).
goalValue <- function(goal, hi, fa, mi, cr, sens.w = 0.5, cost = defaultCost) {
  n <- hi + fa + mi + cr
  sens <- ifelse(hi + mi > 0, hi / (hi + mi), 0)
  spec <- ifelse(cr + fa > 0, cr / (cr + fa), 0)
  switch(goal,
    bacc = (sens + spec) / 2,
    acc = ifelse(n > 0, (hi + cr) / n, 0),
    wacc = sens.w * sens + (1 - sens.w) * spec,
    cost = -ifelse(n > 0, (hi * cost[["hi"]] + fa * cost[["fa"]] + mi * cost[["mi"]] +
                             cr * cost[["cr"]]) / n, 0)
  )
}

ratio <- function(a, b) if (b > 0) a / b else NA_real_

# The usual statistics of a classifier, as a one-row data frame. mcu is the
# mean number of cues used per case (NA when not given).
outcomeStats <- function(hi, fa, mi, cr, sens.w = 0.5, cost = defaultCost, mcu = NA_real_,
                         nCues = NA_integer_) {
  n <- hi + fa + mi + cr
  sens <- ratio(hi, hi + mi)
  spec <- ratio(cr, cr + fa)
  # d' with the log-linear correction, so that rates of 0 or 1 stay finite
  dprime <- stats::qnorm((hi + 0.5) / (hi + mi + 1)) - stats::qnorm((fa + 0.5) / (fa + cr + 1))
  data.frame(
    n = n, hi = hi, fa = fa, mi = mi, cr = cr,
    sens = sens, spec = spec, far = ratio(fa, fa + cr),
    ppv = ratio(hi, hi + fa), npv = ratio(cr, cr + mi),
    acc = ratio(hi + cr, n), bacc = (sens + spec) / 2,
    wacc = sens.w * sens + (1 - sens.w) * spec,
    dprime = dprime,
    cost = ratio(hi * cost[["hi"]] + fa * cost[["fa"]] + mi * cost[["mi"]] + cr * cost[["cr"]], n),
    mcu = mcu,
    pci = if (isTRUE(nCues > 0)) 1 - mcu / nCues else NA_real_
  )
}

#' Statistics of any binary classifier
#'
#' The same figures that [summary()][summary.fftree] gives for a tree, for
#' predictions made by any model, so that models can be set side by side.
#'
#' @param truth The true classes: logical, 0/1, or a two-level factor.
#' @param prediction The predicted classes, of the same kind as `truth`.
#' @param positive For factors, the positive level (default: the second).
#' @param sens.w The weight of sensitivity in `wacc`.
#' @param cost Costs of a hit, false alarm, miss and correct rejection, named
#'   `hi`, `fa`, `mi`, `cr`.
#' @return A one-row data frame: `n`, `hi`, `fa`, `mi`, `cr`, `sens`, `spec`,
#'   `far`, `ppv`, `npv`, `acc`, `bacc`, `wacc`, `dprime`, `cost`, `mcu`,
#'   `pci` (the last two `NA`). Cases with a missing truth or prediction are
#'   left out.
#' @examples
#' classStats(c(TRUE, TRUE, FALSE, FALSE), c(TRUE, FALSE, FALSE, TRUE))
#' @export
classStats <- function(truth, prediction, positive = NULL, sens.w = 0.5, cost = defaultCost) {
  if (length(truth) != length(prediction)) {
    stop("'truth' and 'prediction' must have the same length", call. = FALSE)
  }
  t <- criterion(truth, positive = positive, name = "truth")
  labelled <- is.factor(prediction) || is.character(prediction)
  if (labelled) {
    # labels are matched to the truth's classes; any other label is refused
    classes <- if (is.factor(truth)) levels(truth) else if (is.character(truth)) {
      unique(truth[!is.na(truth)])
    } else {
      c(t@positive, t@negative)
    }
    seen <- unique(as.character(prediction[!is.na(prediction)]))
    unknown <- setdiff(seen, classes)
    if (length(unknown)) {
      stop(sprintf("'prediction' has labels that are not classes of 'truth' (%s): %s",
                   paste(classes, collapse = ", "), paste0("'", unknown, "'", collapse = ", ")),
           call. = FALSE)
    }
    prediction <- as.character(prediction) == t@positive
  }
  p <- criterion(prediction, name = "prediction",
                 positive = if (!labelled && (is.logical(truth) || is.numeric(truth))) positive)@result
  y <- t@result
  ok <- !is.na(y) & !is.na(p)
  y <- y[ok]
  p <- p[ok]
  outcomeStats(sum(y & p), sum(!y & p), sum(y & !p), sum(!y & !p),
               sens.w = checkWeight(sens.w), cost = checkCost(cost))
}
