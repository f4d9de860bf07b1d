#' @include zoroze-package.R
NULL

# The three S4 classes the native code works on. The compiled core reads the
# slots `criterion`, `vostcues`, `result`, `name`, `split`, `test`, `pred` and
# `predicts`, and writes the eighteen statistics slots of a tree.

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

setClass("cue",
  representation(
    name = "character",    # the variable tested
    test = "character",    # "<=", ">=" or "=="
    split = "numeric",     # threshold, or level code for "=="
    pred = "numeric",      # exit class, 1 or 0
    predicts = "logical",  # per case: does this cue take it?
    label = "character",   # level label of a "==" cue on a categorical variable
    kind = "character"     # "numeric", "factor", "character" or "logical"
  ),
  prototype(name = "", test = "<=", split = 0, pred = 1, predicts = logical(),
            label = NA_character_, kind = "numeric")
)

setValidity("cue", function(object) {
  one <- function(x) length(x) == 1L
  if (!one(object@name) || !one(object@test) || !one(object@split) ||
      !one(object@pred) || !one(object@label) || !one(object@kind)) {
    return("'name', 'test', 'split', 'pred', 'label' and 'kind' must have length 1")
  }
  if (!object@test %in% cueTests) {
    return(sprintf("'test' must be one of %s", paste0('"', cueTests, '"', collapse = ", ")))
  }
  if (!isTRUE(object@pred %in% c(0, 1))) return("'pred' must be 0 or 1")
  if (!object@kind %in% cueKinds) {
    return(sprintf("'kind' must be one of %s", paste(cueKinds, collapse = ", ")))
  }
  if (object@kind != "numeric" && object@test != "==") {
    return("a cue on a categorical variable must use the test \"==\"")
  }
  TRUE
})

cueTests <- c("<=", ">=", "==")
cueKinds <- c("numeric", "factor", "character", "logical")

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
    call = "ANY"
  ),
  prototype(
    criterion = new("criterion"), vostcues = list(), result = logical(),
    classcounter = numeric(), rest = numeric(), potential = numeric(),
    restCumulated = 0L, predictedBy = numeric(),
    resHi = numeric(), resFa = numeric(), resMi = numeric(), resCr = numeric(),
    endHi = 0L, endFa = 0L, endMi = 0L, endCr = 0L,
    restHi = 0L, restFa = 0L, restMi = 0L, restCr = 0L,
    goal = NA_character_, algorithm = NA_character_, call = NULL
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
