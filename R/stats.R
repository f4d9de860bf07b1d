# Classification statistics from the four outcome counts, shared by growing
# (the goal of a candidate tree) and by summaries.

goals <- c("bacc", "acc", "wacc", "cost", "dprime")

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
  as.vector(sens.w)
}

# Value of the goal for vectors of counts: higher is better (cost is negated).
# `paid` is the cost of the cues the cases passed through, summed over the
# cases; only the cost goal counts it.
goalValue <- function(goal, hi, fa, mi, cr, sens.w = 0.5, cost = defaultCost, paid = 0) {
  rate <- function(a, b) {
    r <- a / b
    r[!(b > 0)] <- 0
    r
  }
  switch(goal,
    bacc = (rate(hi, hi + mi) + rate(cr, cr + fa)) / 2,
    acc = rate(hi + cr, hi + fa + mi + cr),
    wacc = sens.w * rate(hi, hi + mi) + (1 - sens.w) * rate(cr, cr + fa),
    cost = -rate(hi * cost[["hi"]] + fa * cost[["fa"]] + mi * cost[["mi"]] + cr * cost[["cr"]] +
                   paid, hi + fa + mi + cr),
    dprime = dprimeValue(hi, fa, mi, cr)
  )
}

# d' with the log-linear correction, so that rates of 0 or 1 stay finite.
dprimeValue <- function(hi, fa, mi, cr) {
  stats::qnorm((hi + 0.5) / (hi + mi + 1)) - stats::qnorm((fa + 0.5) / (fa + cr + 1))
}

# The goal as a function of vectors of counts (and the cue costs paid), to
# be maximised. A goal given as a function of (hi, fa, mi, cr) is called on
# the vectors when it gives one number for each, else once per tree.
goalScorer <- function(goal, sens.w = 0.5, cost = defaultCost) {
  if (!is.function(goal)) {
    f <- function(hi, fa, mi, cr, paid = 0) goalValue(goal, hi, fa, mi, cr, sens.w, cost, paid)
    # the goals whose candidates are scored natively, with the same arithmetic
    if (goal %in% c("bacc", "acc", "wacc", "cost")) {
      attr(f, "native") <- list(goal = goal, params = as.numeric(c(sens.w, cost[names(defaultCost)])))
    }
    return(f)
  }
  function(hi, fa, mi, cr, paid = 0) {
    m <- length(hi)
    v <- tryCatch(goal(hi, fa, mi, cr), error = function(e) NULL)
    if (!is.numeric(v) || length(v) != m) {
      v <- vapply(seq_len(m), function(i) {
        one <- goal(hi[i], fa[i], mi[i], cr[i])
        if (!is.numeric(one) || length(one) != 1L) {
          stop("the goal function must return a single number", call. = FALSE)
        }
        as.numeric(one)
      }, numeric(1))
    }
    v <- as.numeric(v)
    if (anyNA(v)) stop("the goal function returned NA", call. = FALSE)
    v
  }
}

# The goal argument of the growing functions: one of the named goals or a
# function of (hi, fa, mi, cr).
checkGoal <- function(goal) {
  if (is.function(goal)) {
    if (length(formals(goal)) < 4L && !"..." %in% names(formals(goal))) {
      stop("a goal function must take four arguments: hi, fa, mi, cr", call. = FALSE)
    }
    return(goal)
  }
  if (!is.character(goal) || !length(goal)) {
    stop(sprintf("'goal' must be one of %s, or a function of (hi, fa, mi, cr)",
                 paste0('"', goals, '"', collapse = ", ")), call. = FALSE)
  }
  if (length(goal) > 1L) goal <- goal[1L]
  if (!goal %in% goals) {
    stop(sprintf("'goal' should be one of %s, or a function of (hi, fa, mi, cr)",
                 paste0('"', goals, '"', collapse = ", ")), call. = FALSE)
  }
  goal
}

# Per-variable costs of measuring a cue: a named vector of numbers >= 0.
checkCueCosts <- function(cueCosts, data) {
  if (is.null(cueCosts) || !length(cueCosts)) return(numeric())
  if (!is.numeric(cueCosts) || is.null(names(cueCosts)) || anyNA(cueCosts) ||
      any(!is.finite(cueCosts)) || any(cueCosts < 0) || anyNA(names(cueCosts)) ||
      any(names(cueCosts) == "")) {
    stop("'cueCosts' must be a named vector of costs (numbers of at least 0), one per variable",
         call. = FALSE)
  }
  # only the first of two costs for a variable would count
  twice <- unique(names(cueCosts)[duplicated(names(cueCosts))])
  if (length(twice)) {
    stop(sprintf("'cueCosts' names variables more than once: %s",
                 paste0("'", twice, "'", collapse = ", ")), call. = FALSE)
  }
  unknown <- setdiff(names(cueCosts), names(data))
  if (length(unknown)) {
    stop(sprintf("'cueCosts' names variables that are not in 'data': %s",
                 paste0("'", unknown, "'", collapse = ", ")), call. = FALSE)
  }
  cueCosts
}

ratio <- function(a, b) if (b > 0) a / b else NA_real_

# The usual statistics of a classifier, as a one-row data frame. mcu is the
# mean number of cues used per case (NA when not given).
outcomeStats <- function(hi, fa, mi, cr, sens.w = 0.5, cost = defaultCost, mcu = NA_real_,
                         nCues = NA_integer_) {
  n <- hi + fa + mi + cr
  sens <- ratio(hi, hi + mi)
  spec <- ratio(cr, cr + fa)
  dprime <- dprimeValue(hi, fa, mi, cr)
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
