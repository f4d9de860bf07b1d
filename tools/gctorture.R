# Runs a small set of calls of the native entries under gctorture(),
# which collects garbage at every allocation: an unprotected R object shows
# up as a crash or a wrong value. Each result is compared with the same call
# made without torture.
source("tools/setup.R")
ensurePackages(c("Rcpp", "testthat"))
installZoroze()
suppressPackageStartupMessages({
  library(zoroze)
  library(testthat)
})
source("tests/testthat/helper-fixtures.R")

crit <- c(TRUE, FALSE, TRUE, NA, FALSE, TRUE)
cues <- list(looseCue(1, c(1L, 0L, 0L, 1L, 0L, 0L)), looseCue(0, c(0, 1, 0.5, 0, 1, 0)),
             looseCue(1, as.raw(c(0, 0, 1, 0, 0, 0))))
pair <- list(looseCue(name = "x", test = "<=", split = 5, pred = 1),
             looseCue(name = "x", test = "<=", split = 3, pred = 0))
searchArgs <- list(list(c(3, 1, NA, 2, 5, 1), c(1L, 2L, NA, 1L, 2L, 2L)), c(FALSE, TRUE),
                   c(0, 2), crit, 1L)
newSearch <- function() do.call(zoroze:::searchNew, searchArgs)
exitArgs <- zoroze:::exitCues(c("compare", "lookup", "all"), c(1, 2, NA), c(">=", NA, NA),
                              c(3, NA, NA), list(NULL, c(FALSE, TRUE), NULL))
# The native fan's and family's settings for the search of searchArgs.
fanSettings <- list(threshold = c(TRUE, FALSE), owner = 1:2, ordered = c(FALSE, FALSE),
                    levels = c(0L, 2L), naLevel = c(0L, 0L), sets = c(FALSE, TRUE),
                    price = c(0, 0.1), y = crit, weights = NULL, goal = "bacc",
                    params = c(0.5, 0, 1, 1, 0), minExit = 1, maxCues = 4, maxThresholds = 256,
                    missing = TRUE)
familySettings <- replace(fanSettings, c("missing", "familyCues"), list(FALSE, 4))
# where the family's cues are made from: the same columns as a data frame
familyData <- data.frame(x = searchArgs[[1]][[1]],
                         f = factor(c("a", "b")[searchArgs[[1]][[2]]], levels = c("a", "b")))
familySpace <- zoroze:::searchSpace(familyData, c("x", "f"), crit)
familySource <- list(info = familySpace$info, owner = familySpace$owner, data = familyData,
                     weights = NULL, proto = zoroze:::cueProto(), flags = TRUE)
# Each case makes its arguments untortured; only the native call runs under
# gctorture, since the R code around it would take hours there.
cases <- list(
  evaluate = list(args = function() list(looseTree(crit, cues)), entry = "zoroze_updateDravo"),
  convert = list(args = function() list(looseTree(as.numeric(crit), NULL)),
                 entry = "zoroze_updateDravo"),
  supplied = list(args = function() list(looseTree(crit), cues), entry = "zoroze_updateDravo2"),
  appendable = list(args = function() list(looseTree(logical()), pair),
                    entry = "zoroze_isCueAppendable"),
  notS4 = list(args = function() list(list()), entry = "zoroze_updateDravo"),
  badCue = list(args = function() list(looseTree(crit), list(cues[[1]], 3)),
                entry = "zoroze_updateDravo2"),
  noSlot = list(args = function() list(looseTree(crit, cues, "treeWithoutPotential")),
                entry = "zoroze_updateDravo"),
  asList = list(args = function() list(looseTree(crit), new("looseCriterion")),
                entry = "zoroze_updateDravo2"),
  searchNew = list(args = function() searchArgs, entry = "zoroze_searchNew"),
  badSearch = list(args = function() replace(searchArgs, 3, list(c(0, 1))),
                   entry = "zoroze_searchNew"),
  candidates = list(args = function() list(newSearch(), 2), entry = "zoroze_searchCandidates"),
  take = list(args = function() list(newSearch(), 1L, "<=", 2, integer(), TRUE),
              entry = "zoroze_searchTake"),
  takeCodes = list(args = function() list(newSearch(), 2L, "<=", NA_real_, 2L, FALSE),
                   entry = "zoroze_searchTake"),
  exits = list(args = function() list(searchArgs[[1]], exitArgs), entry = "zoroze_predictExits"),
  flags = list(args = function() list(searchArgs[[1]][[2]], "lookup", NA_character_, NA_real_,
                                      c(TRUE, FALSE)), entry = "zoroze_cueFlags"),
  goal = list(args = function() list("bacc", c(0.5, 0, 1, 1, 0), c(1, 2, 0, 0, 0), c(5, 4),
                                     c(0, 1, 3), c(2, 1, 0), 0), entry = "zoroze_scoreGoal"),
  badGoal = list(args = function() list("auc", c(0.5, 0, 1, 1, 0), c(1, 2, 0, 0, 0), c(5, 4),
                                        1, 1, 0), entry = "zoroze_scoreGoal"),
  fan = list(args = function() list(newSearch(), fanSettings), entry = "zoroze_fanGrow"),
  badFan = list(args = function() list(newSearch(), replace(fanSettings, "goal", "auc")),
                entry = "zoroze_fanGrow"),
  family = list(args = function() list(newSearch(), familySettings, 13L, TRUE, familySource),
                entry = "zoroze_familyGrow"),
  familyEach = list(args = function() list(newSearch(), replace(familySettings, "minExit", 2), 13L,
                                           FALSE, familySource), entry = "zoroze_familyGrow"),
  familyTrees = list(args = function() list(looseTree(crit, cues), list(cues, cues[1:2], list()), NULL,
                                            NULL, list(cues[[1]]),
                                            list(goal = "bacc", params = c(0.5, 0, 1, 1, 0))),
                     entry = "zoroze_familyTrees"),
  madeObject = list(args = function() list(looseTree(crit, cues), list(vostcues = cues[1:2])),
                    entry = "zoroze_madeObject"),
  threads = list(args = function() list(NULL), entry = "zoroze_threads")
)
outcome <- function(value) {
  if (inherits(value, "error")) return(list(class(value), conditionMessage(value)))
  if (inherits(value, "zorozeSearch")) return(zoroze:::searchCandidates(value, Inf))
  if (isS4(value)) treeStats(value) else value
}
run <- function(case, torture) {
  args <- case$args()
  gctorture(torture)
  value <- tryCatch(do.call(.Call, c(list(case$entry), args, PACKAGE = "zoroze")),
                    error = function(e) e)
  gctorture(FALSE)
  outcome(value)
}
failed <- 0L
for (name in names(cases)) {
  expected <- run(cases[[name]], FALSE)
  got <- run(cases[[name]], TRUE)
  ok <- identical(got, expected)
  cat(sprintf("%-10s %s\n", name, if (ok) "ok" else "DIFFERS"))
  if (!ok) failed <- failed + 1L
}
cat(sprintf("gctorture: %d passed, %d failed\n", length(cases) - failed, failed))
quit(status = if (failed > 0) 1L else 0L)
