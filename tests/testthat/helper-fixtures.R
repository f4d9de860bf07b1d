# Loose classes whose slots take any value, so that the native entries can be
# fed malformed input, and small builders on top of them.

methods::setClass("looseCriterion", representation(result = "ANY"))
methods::setClass("looseCue", representation(
  name = "ANY", test = "ANY", split = "ANY", pred = "ANY", predicts = "ANY"
))

statSlots <- c(
  "result", "classcounter", "rest", "potential", "restCumulated", "predictedBy",
  "resHi", "resFa", "resMi", "resCr", "endHi", "endFa", "endMi", "endCr",
  "restHi", "restFa", "restMi", "restCr"
)

looseTreeSlots <- function(drop = character()) {
  slots <- setdiff(c("criterion", "vostcues", statSlots), drop)
  do.call(methods::representation, stats::setNames(rep(list("ANY"), length(slots)), slots))
}
methods::setClass("looseTree", looseTreeSlots())
methods::setClass("treeWithoutPotential", looseTreeSlots("potential"))
methods::setClass("treeWithoutCues", looseTreeSlots("vostcues"))
methods::setClass("treeWithoutCriterion", looseTreeSlots("criterion"))
methods::setClass("criterionWithoutResult", representation(other = "ANY"))
methods::setClass("cueWithoutPred", representation(predicts = "ANY", name = "ANY",
                                                   test = "ANY", split = "ANY"))
methods::setClass("cueWithoutPredicts", representation(pred = "ANY"))

looseCue <- function(pred = 1, predicts = logical(), name = "x", test = "<=", split = 0) {
  methods::new("looseCue", name = name, test = test, split = split, pred = pred,
               predicts = predicts)
}

looseTree <- function(crit, cues = list(), class = "looseTree") {
  tree <- methods::new(class, criterion = methods::new("looseCriterion", result = crit))
  if ("vostcues" %in% methods::slotNames(class)) tree@vostcues <- cues
  tree
}

# The statistics slots of a tree as a named list.
treeStats <- function(tree) {
  present <- intersect(statSlots, methods::slotNames(tree))
  stats::setNames(lapply(present, function(s) methods::slot(tree, s)), present)
}

# The evaluation written the slow, obvious way, as the yardstick for the
# native one. crit is logical; cues a list of list(pred = int, flags = logical).
referenceStats <- function(crit, cues) {
  n <- length(crit)
  L <- length(cues)
  level <- numeric(n)
  result <- logical(n)
  per <- matrix(0, L, 4, dimnames = list(NULL, c("hi", "fa", "mi", "cr")))
  rest <- numeric(L)
  remaining <- n
  for (i in seq_len(L)) {
    pred <- cues[[i]]$pred
    take <- level == 0 & (is.na(cues[[i]]$flags) | cues[[i]]$flags != 0)
    level[take] <- i
    result[take] <- if (is.na(pred)) NA else pred != 0
    if (!is.na(pred) && pred %in% c(0, 1)) {
      truth <- crit[take]
      per[i, ] <- if (pred == 1) {
        c(sum(truth %in% TRUE), sum(truth %in% FALSE), 0, 0)
      } else {
        c(0, 0, sum(truth %in% TRUE), sum(truth %in% FALSE))
      }
    }
    rest[i] <- remaining
    remaining <- remaining - sum(per[i, ])
  }
  default <- if (L == 0 || identical(as.integer(cues[[L]]$pred), 0L)) 1 else 0
  residual <- crit[level == 0]
  pos <- sum(residual %in% TRUE)
  neg <- sum(residual %in% FALSE)
  r <- if (default == 1) c(pos, neg, 0L, 0L) else c(0L, 0L, pos, neg)
  r <- as.integer(r)
  list(
    result = result, classcounter = unname(rowSums(per)), rest = rest, potential = rest,
    restCumulated = as.integer(remaining), predictedBy = level,
    resHi = unname(per[, "hi"]), resFa = unname(per[, "fa"]),
    resMi = unname(per[, "mi"]), resCr = unname(per[, "cr"]),
    endHi = as.integer(sum(per[, "hi"]) + r[1]), endFa = as.integer(sum(per[, "fa"]) + r[2]),
    endMi = as.integer(sum(per[, "mi"]) + r[3]), endCr = as.integer(sum(per[, "cr"]) + r[4]),
    restHi = r[1], restFa = r[2], restMi = r[3], restCr = r[4]
  )
}

# The condition a call raises, or NULL when it raises none.
conditionOf <- function(expr) tryCatch({ expr; NULL }, error = function(e) e)

expectCppError <- function(expr, class, message) {
  cond <- conditionOf(expr)
  expect_s3_class(cond, "error")
  expect_identical(class(cond), c(class, "C++Error", "error", "condition"))
  expect_identical(conditionMessage(cond), message)
  expect_identical(names(cond), c("message", "call", "cppstack"))
  invisible(cond)
}
