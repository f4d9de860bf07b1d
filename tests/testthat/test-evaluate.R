# The native entries assign the statistics slots on the object they are
# given; the exported wrappers score a copy.
nativeUpdate <- function(tree) .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")
nativeUpdate2 <- function(tree, cues) .Call("zoroze_updateDravo2", tree, cues, PACKAGE = "zoroze")

test_that("the worked example gives every slot", {
  tree <- looseTree(c(TRUE, FALSE, TRUE, FALSE), list(looseCue(1, c(1L, 1L, 0L, 0L))))
  out <- .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")
  expect_identical(out, tree)
  expect_identical(treeStats(tree), list(
    result = c(TRUE, TRUE, FALSE, FALSE), classcounter = 2, rest = 4, potential = 4,
    restCumulated = 2L, predictedBy = c(1, 1, 0, 0),
    resHi = 1, resFa = 1, resMi = 0, resCr = 0,
    endHi = 1L, endFa = 1L, endMi = 1L, endCr = 1L,
    restHi = 0L, restFa = 0L, restMi = 1L, restCr = 1L
  ))
})

test_that("random trees agree with a plain R evaluation", {
  set.seed(42)
  for (k in 1:60) {
    n <- sample(0:40, 1)
    L <- sample(0:5, 1)
    crit <- sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1))
    spec <- lapply(seq_len(L), function(i) {
      list(pred = sample(c(0L, 1L, 1L, 0L, 2L, NA), 1),
           flags = sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.3, 0.65, 0.05)))
    })
    cues <- lapply(spec, function(s) looseCue(s$pred, s$flags))
    tree <- updateDravo(looseTree(crit, cues))
    expect_identical(treeStats(tree), referenceStats(crit, spec), info = paste("case", k))
  }
})

test_that("large inputs cross block boundaries correctly", {
  set.seed(7)
  n <- 20011
  crit <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
  spec <- lapply(c(1L, 0L, 1L), function(p) list(pred = p, flags = runif(n) < 0.2))
  tree <- updateDravo(looseTree(crit, lapply(spec, function(s) looseCue(s$pred, s$flags))))
  expect_identical(treeStats(tree), referenceStats(crit, spec))
})

test_that("no cues: every case is residual with default class 1", {
  tree <- updateDravo(looseTree(c(TRUE, FALSE, TRUE, NA)))
  s <- treeStats(tree)
  expect_identical(s$result, rep(FALSE, 4))
  expect_identical(s$predictedBy, rep(0, 4))
  expect_identical(s[c("classcounter", "rest", "potential", "resHi")], rep(list(numeric()), 4),
                   ignore_attr = TRUE)
  expect_identical(unlist(s[c("restCumulated", "restHi", "restFa", "restMi", "restCr",
                              "endHi", "endFa", "endMi", "endCr")]),
                   c(restCumulated = 4L, restHi = 2L, restFa = 1L, restMi = 0L, restCr = 0L,
                     endHi = 2L, endFa = 1L, endMi = 0L, endCr = 0L))
})

test_that("no cases: every cue is still read and all counts are zero", {
  tree <- updateDravo(looseTree(logical(), list(looseCue(1, logical()), looseCue(0, integer()))))
  s <- treeStats(tree)
  expect_identical(s$result, logical())
  expect_identical(s$predictedBy, numeric())
  expect_identical(s$rest, c(0, 0))
  expect_identical(s$classcounter, c(0, 0))
  expect_true(all(unlist(s[c("restCumulated", "endHi", "restCr")]) == 0L))
  bad <- looseTree(logical(), list(looseCue(1, logical()), looseCue("a", logical())))
  expectCppError(updateDravo(bad), "Rcpp::not_compatible", "not compatible with requested type")
})

test_that("the last cue's class sets the default class", {
  crit <- c(TRUE, FALSE, TRUE, FALSE)
  flags <- c(TRUE, FALSE, FALSE, FALSE)
  cases <- list(
    list(pred = 1, rest = c(0L, 0L, 1L, 2L)),
    list(pred = 0, rest = c(1L, 2L, 0L, 0L)),
    list(pred = 2, rest = c(0L, 0L, 1L, 2L)),
    list(pred = NA, rest = c(0L, 0L, 1L, 2L)),
    list(pred = -1, rest = c(0L, 0L, 1L, 2L))
  )
  for (case in cases) {
    tree <- updateDravo(looseTree(crit, list(looseCue(case$pred, flags))))
    got <- c(tree@restHi, tree@restFa, tree@restMi, tree@restCr)
    expect_identical(got, case$rest, info = paste("pred", case$pred))
  }
})

test_that("a cue of class other than 0 or 1 exits cases without tallying them", {
  tree <- updateDravo(looseTree(c(TRUE, FALSE, TRUE), list(looseCue(2L, c(1L, 1L, 0L)))))
  expect_identical(tree@predictedBy, c(1, 1, 0))
  expect_identical(tree@classcounter, 0)
  expect_identical(tree@restCumulated, 3L)
  # the predicted class is a proper logical: any non-zero class is TRUE
  expect_identical(tree@result, c(TRUE, TRUE, FALSE))
  expect_identical(as.integer(tree@result), c(1L, 1L, 0L))
  tree <- updateDravo(looseTree(c(TRUE, FALSE), list(looseCue(NA, c(1L, 0L)))))
  expect_identical(tree@result, c(NA, FALSE))
})

test_that("a case with an unknown true class exits but counts nowhere", {
  tree <- updateDravo(looseTree(c(NA, TRUE, NA), list(looseCue(1, c(TRUE, TRUE, FALSE)))))
  expect_identical(tree@predictedBy, c(1, 1, 0))
  expect_identical(tree@result, c(TRUE, TRUE, FALSE))
  expect_identical(tree@classcounter, 1)
  expect_identical(tree@restCumulated, 2L)
  expect_identical(c(tree@restMi, tree@restCr, tree@endHi), c(0L, 0L, 1L))
})

test_that("a case met by several cues exits at the first only", {
  cue <- looseCue(1, c(TRUE, TRUE, FALSE))
  tree <- updateDravo(looseTree(c(TRUE, FALSE, TRUE), list(cue, cue)))
  expect_identical(tree@predictedBy, c(1, 1, 0))
  expect_identical(tree@classcounter, c(2, 0))
  expect_identical(tree@rest, c(3, 1))
})

test_that("flags and classes of every convertible type are read as R coerces them", {
  crit <- c(TRUE, FALSE, TRUE, FALSE, TRUE)
  flagCases <- list(
    logical = c(TRUE, FALSE, NA, FALSE, TRUE),
    integer = c(1L, 0L, NA, 0L, -3L),
    double = c(1, 0.5, NaN, -0.9, -1.5),
    bigDouble = c(2147483647.5, 0, NA, 0, 1),
    complex = complex(real = c(1, 0, NA, 0, 2)),
    raw = as.raw(c(1, 0, 7, 0, 255))
  )
  for (nm in names(flagCases)) {
    tree <- updateDravo(looseTree(crit, list(looseCue(1, flagCases[[nm]]))))
    expect_identical(tree@predictedBy, c(1, 0, 1, 0, 1), info = nm)
  }
  critCases <- list(
    double = c(1, 0, 2, 0, NaN), integer = c(1L, 0L, 5L, 0L, NA),
    raw = as.raw(c(1, 0, 1, 0, 0)), complex = complex(real = c(1, 0, 1, 0, 0))
  )
  for (nm in names(critCases)) {
    tree <- updateDravo(looseTree(critCases[[nm]], list(looseCue(1, c(1L, 1L, 1L, 1L, 0L)))))
    expect_identical(c(tree@resHi, tree@resFa), c(2, 2), info = nm)
  }
  predCases <- list(TRUE, 1.9, 1L, complex(real = 1), as.raw(1))
  for (p in predCases) {
    tree <- updateDravo(looseTree(crit, list(looseCue(p, c(1L, 1L, 0L, 0L, 0L)))))
    expect_identical(c(tree@resHi, tree@resFa), c(1, 1), info = deparse(p))
  }
})

# The warnings a call raises, as list(message, call) each.
warningsOf <- function(expr) {
  seen <- list()
  withCallingHandlers(expr, warning = function(w) {
    seen[[length(seen) + 1L]] <<- list(conditionMessage(w), conditionCall(w))
    invokeRestart("muffleWarning")
  })
  seen
}

test_that("reads of pred and predicts warn as R's coercion does", {
  range <- "NAs introduced by coercion to integer range"
  imaginary <- "imaginary parts discarded in coercion"
  crit <- c(TRUE, FALSE)
  # pred, predicts of a second cue, the warnings expected
  cases <- list(
    list(3e9, c(0, 0), range),
    list(-2147483648, c(0, 0), range),
    list(2147483647, c(0, 0), character()),
    list(NaN, c(0, 0), character()),
    list(1 + 2i, c(0, 0), imaginary),
    list(complex(real = 3e9, imaginary = 1), c(0, 0), range),
    list(complex(real = NaN, imaginary = 1), c(0, 0), character()),
    list(1, c(3e9, -3e9), range),  # once for the whole call
    list(1, c(0, -2147483648), range),
    list(1, c(Inf, 0), range),
    list(1, c(2147483647, -2147483647), character()),
    list(1, c(NaN, NA), character()),
    list(1, c(0, 0, 3e9), character()),  # past the cases: never read
    list(1, c(1, 1), character())
  )
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    # the first cue flags both cases, so the second is read but reached by none
    tree <- looseTree(crit, list(looseCue(cs[[1]], c(0, 1)), looseCue(0, cs[[2]]),
                                 looseCue(1, c(2, 0, 3e9))))
    seen <- warningsOf(updateDravo(tree))
    expect_identical(vapply(seen, `[[`, "", 1), cs[[3]], info = paste("case", k))
    for (w in seen) expect_identical(w[[2]], quote(updateDravo(tree)), info = paste("case", k))
  }
})

test_that("under options(warn = 2) a coercion warning fails the call and changes nothing", {
  crit <- c(TRUE, FALSE, TRUE)
  trees <- list(
    pred = looseTree(crit, list(looseCue(3e9, c(1, 0, 0)))),
    predicts = looseTree(crit, list(looseCue(1, c(1, 0, 0)), looseCue(0, c(0, 5e9, 0)))),
    complexPred = looseTree(crit, list(looseCue(1 + 1i, c(1, 0, 0))))
  )
  old <- options(warn = 2)
  on.exit(options(old))
  for (nm in names(trees)) {
    tree <- trees[[nm]]
    nativeUpdate2(tree, list())  # every statistics slot holds a value
    before <- treeStats(tree)
    cond <- conditionOf(updateDravo(tree))
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), "(converted from warning)", fixed = TRUE, info = nm)
    expect_identical(conditionCall(cond), quote(updateDravo(tree)), info = nm)
    expect_s3_class(conditionOf(nativeUpdate(tree)), "error")
    expect_identical(treeStats(tree), before, info = nm)
  }
})

test_that("a criterion too long for the counts is refused before it is read", {
  # a compact sequence of 3e9 doubles: coercing or expanding it would take 12 GB
  tree <- looseTree(seq(1, 3e9), list(looseCue(1, logical())))
  invisible(gc(reset = TRUE))
  expectCppError(updateDravo(tree), "std::length_error",
                 "cannot count 3000000000 cases: at most 2147483647 cases fit in the counts")
  expectCppError(nativeUpdate(tree), "std::length_error",
                 "cannot count 3000000000 cases: at most 2147483647 cases fit in the counts")
  expect_lt(gc()["Vcells", "max used"], 1e8)  # far below one copy (3e9 cells)
  expect_null(tree@result)
})

test_that("an interrupt during a long evaluation stops it and leaves the tree unchanged", {
  skip_on_cran()
  skip_if_not_installed("callr")
  ready <- tempfile()
  # 2e5 cues sharing one flag vector that takes no case: minutes of work
  child <- callr::r_bg(function(ready) {
    suppressPackageStartupMessages(library(zoroze))
    n <- 1e6
    cue <- methods::new("cue", name = "v", test = ">=", split = 0, pred = 1, predicts = logical())
    attr(cue, "predicts") <- logical(n)
    tree <- methods::new("fftree", criterion = methods::new("criterion", result = rep(c(TRUE, FALSE), n / 2)))
    tree@vostcues <- rep(list(cue), 2e5)
    stats <- function() {
      lapply(setdiff(methods::slotNames(tree), c("criterion", "vostcues")), methods::slot, object = tree)
    }
    before <- stats()
    file.create(ready)
    outcome <- tryCatch({
      .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")
      "finished"
    }, interrupt = function(e) "interrupted")
    list(outcome = outcome, unchanged = identical(stats(), before))
  }, list(ready = ready))
  on.exit(child$kill())
  for (i in 1:600) if (!file.exists(ready) && child$is_alive()) Sys.sleep(0.1)
  expect_true(file.exists(ready))
  Sys.sleep(0.5)
  child$interrupt()
  child$wait(60000)  # far less than the whole evaluation would take
  expect_false(child$is_alive())
  got <- child$get_result()
  expect_identical(got, list(outcome = "interrupted", unchanged = TRUE))
})

test_that("a process forked after a threaded evaluation evaluates too", {
  skip_on_cran()
  skip_on_os("windows")  # no fork
  skip_if_not_installed("callr")
  # GCC's OpenMP hangs in a forked child at the first parallel region once
  # the parent has started its worker threads
  got <- callr::r(function() {
    suppressPackageStartupMessages(library(zoroze))
    setThreads(4)
    n <- 1e6
    crit <- rep(c(TRUE, FALSE), n / 2)
    cue <- methods::new("cue", name = "v", test = ">=", split = 0, pred = 1,
                        predicts = rep(c(TRUE, FALSE, FALSE, TRUE), n / 4))
    tree <- methods::new("fftree", criterion = methods::new("criterion", result = crit),
                         vostcues = list(cue))
    own <- updateDravo(tree)@resHi
    children <- parallel::mclapply(1:2, function(i) {
      setThreads(4)  # still one thread in a forked child
      updateDravo(tree)@resHi
    }, mc.cores = 2)
    list(own = own, children = children)
  }, timeout = 120, cleanup_tree = TRUE)
  expect_identical(got, list(own = 250000, children = list(250000, 250000)))
})

test_that("the statistics are assigned on the caller's object", {
  tree <- looseTree(c(TRUE, FALSE), list(looseCue(1, c(TRUE, FALSE))))
  alias <- tree
  invisible(.Call("zoroze_updateDravo", tree))
  expect_identical(tree@resHi, 1)
  expect_identical(alias@resHi, 1)
})

test_that("the exported wrappers score a copy and leave every sharer of the tree as it was", {
  d <- MASS::Pima.tr
  bmi <- list(cue("bmi", ">=", 40, 1, d))
  tree <- fftree(criterion(d$type, "Yes", "type"),
                 list(cue("glu", ">=", 143.5, 1, d), cue("age", "<=", 28, 0, d)))
  fam <- growTrees(type ~ ., d)
  expect_gte(length(fam), 4)
  # a tree bound to two names, a tree taken out of a family, and the family
  # element itself scored without a name of its own
  sharers <- list(
    twoNames = function() { cp <- tree; list(arg = cp, seen = function() tree) },
    fromFamily = function() { t4 <- fam[[4]]; list(arg = t4, seen = function() fam[[4]]) },
    inList = function() { l <- list(tree); list(arg = l[[1]], seen = function() l[[1]]) }
  )
  for (nm in names(sharers)) {
    s <- sharers[[nm]]()
    before <- s$seen()
    stats <- treeStats(before)
    for (update in list(function(t) updateDravo2(t, bmi), updateDravo)) {
      out <- update(s$arg)
      expect_identical(treeStats(s$seen()), stats, info = nm)
      expect_identical(treeStats(s$arg), stats, info = nm)
      expect_identical(s$seen(), before, info = nm)
    }
    out <- updateDravo2(s$arg, bmi)
    expect_length(out@resHi, 1L)
    expect_identical(out@vostcues, s$arg@vostcues)
    # the original still fits its own cues
    expect_length(s$seen()@resHi, length(s$seen()@vostcues))
    expect_no_error(summary(s$seen()))
  }
  # the family as a whole, and its element read again
  expect_no_error(summary(fam[[4]]))
  expect_length(fam[[4]]@resHi, length(fam[[4]]@vostcues))
  # the copy is scored like the in-place entry scores the tree
  native <- tree
  native@call <- native@call  # an object of its own for the entry to change
  .Call("zoroze_updateDravo2", native, bmi, PACKAGE = "zoroze")
  expect_identical(treeStats(updateDravo2(tree, bmi)), treeStats(native))
})

test_that("rest and potential share one vector, yet copy on modify", {
  tree <- updateDravo(looseTree(c(TRUE, FALSE), list(looseCue(1, c(TRUE, FALSE)))))
  expect_identical(tree@rest, tree@potential)
  addr <- function(x) sub(" .*", "", capture.output(.Internal(inspect(x)))[1])
  expect_identical(addr(tree@rest), addr(tree@potential))
  tree@rest[1] <- 99
  expect_identical(tree@potential, 2)
  expect_identical(tree@rest, 99)
})

test_that("two calls leave the same values", {
  tree <- looseTree(c(TRUE, FALSE, TRUE), list(looseCue(0, c(FALSE, TRUE, FALSE))))
  first <- treeStats(updateDravo(tree))
  expect_identical(treeStats(updateDravo(tree)), first)
})

test_that("each failure has its class and message, and changes nothing", {
  crit <- c(TRUE, FALSE)
  good <- looseCue(1, c(TRUE, FALSE))
  cases <- list(
    list(tree = list(1), cls = "Rcpp::not_s4", msg = "not an S4 object"),
    list(tree = new("treeWithoutCriterion", vostcues = list()), cls = "Rcpp::no_such_slot",
         msg = "no such slot"),
    list(tree = new("looseTree", criterion = crit), cls = "Rcpp::not_s4", msg = "not an S4 object"),
    list(tree = looseTree(crit, class = "treeWithoutCues"), cls = "Rcpp::no_such_slot",
         msg = "no such slot"),
    list(tree = looseTree(crit, new("looseCriterion")), cls = "Rcpp::not_compatible",
         msg = "could not convert using R function : as.list"),
    list(tree = new("looseTree", criterion = new("criterionWithoutResult"), vostcues = list()),
         cls = "Rcpp::no_such_slot", msg = "no such slot"),
    list(tree = looseTree(c("a", "b")), cls = "Rcpp::not_compatible",
         msg = "not compatible with requested type"),
    list(tree = looseTree(crit, list(good, NULL)), cls = "Rcpp::not_s4", msg = "not an S4 object"),
    list(tree = looseTree(crit, list(good, 3)), cls = "Rcpp::not_s4", msg = "not an S4 object"),
    list(tree = looseTree(crit, list(new("cueWithoutPred", predicts = c(1L, 0L)))),
         cls = "Rcpp::no_such_slot", msg = "no such slot"),
    list(tree = looseTree(crit, list(looseCue(c(1, 0), c(TRUE, FALSE)))),
         cls = "Rcpp::not_compatible", msg = "expecting a single value"),
    list(tree = looseTree(crit, list(looseCue(NULL, c(TRUE, FALSE)))),
         cls = "Rcpp::not_compatible", msg = "expecting a single value"),
    list(tree = looseTree(crit, list(looseCue("1", c(TRUE, FALSE)))),
         cls = "Rcpp::not_compatible", msg = "not compatible with requested type"),
    list(tree = looseTree(crit, list(looseCue(list(1), c(TRUE, FALSE)))),
         cls = "Rcpp::not_compatible", msg = "not compatible with requested type"),
    list(tree = looseTree(crit, list(new("cueWithoutPredicts", pred = 1))),
         cls = "Rcpp::no_such_slot", msg = "no such slot"),
    list(tree = looseTree(crit, list(looseCue(1, c("a", "b")))),
         cls = "Rcpp::not_compatible", msg = "not compatible with requested type"),
    list(tree = looseTree(crit, list(looseCue(1, list(1, 0)))),
         cls = "Rcpp::not_compatible", msg = "not compatible with requested type"),
    list(tree = looseTree(crit, list(good, looseCue(1, TRUE))), cls = "std::length_error",
         msg = "the cue at level 2 has 1 'predicts' entries but the criterion has 2 cases")
  )
  for (case in cases) {
    before <- if (isS4(case$tree)) treeStats(case$tree)
    expectCppError(updateDravo(case$tree), case$cls, case$msg)
    expectCppError(nativeUpdate(case$tree), case$cls, case$msg)
    if (isS4(case$tree)) expect_identical(treeStats(case$tree), before, info = case$msg)
  }
})

test_that("a missing output slot leaves the slots before it assigned", {
  tree <- looseTree(c(TRUE, FALSE), list(looseCue(1, c(TRUE, FALSE))), class = "treeWithoutPotential")
  expectCppError(updateDravo(tree), "Rcpp::no_such_slot", "no such slot")
  expect_null(tree@result)  # the wrapper's copy got them
  expectCppError(nativeUpdate(tree), "Rcpp::no_such_slot", "no such slot")
  expect_identical(tree@result, c(TRUE, FALSE))
  expect_identical(tree@classcounter, 1)
  expect_identical(tree@rest, 2)
  expect_null(tree@restCumulated)
  expect_null(tree@restCr)
})

test_that("the condition carries the call of the R function that made the .Call", {
  inner <- function(t) .Call("zoroze_updateDravo", t)
  expect_identical(conditionCall(conditionOf(inner(list()))), quote(inner(list())))
  expect_identical(conditionCall(conditionOf(updateDravo(1))), quote(updateDravo(1)))
  expect_identical(conditionCall(conditionOf(isCueAppendable(1, list()))),
                   quote(isCueAppendable(1, list())))
})

test_that("at top level the condition has no call", {
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2(rscript, c("-e", shQuote(
    "invisible(loadNamespace('zoroze')); .Call('zoroze_updateDravo', 1, PACKAGE = 'zoroze')"
  )), stdout = TRUE, stderr = TRUE))
  expect_identical(out[1], "Error: not an S4 object")
})

test_that("a call object or symbol in vostcues is converted, never run", {
  ran <- new.env()
  ran$flag <- FALSE
  tree <- looseTree(c(TRUE, FALSE), as.call(list(function() ran$flag <- TRUE)))
  expectCppError(updateDravo(tree), "Rcpp::not_s4", "not an S4 object")
  expect_false(ran$flag)
  tree <- looseTree(c(TRUE, FALSE), quote(someUndefinedVariable))
  expectCppError(updateDravo(tree), "Rcpp::not_s4", "not an S4 object")
  tree <- looseTree(c(TRUE, FALSE), NULL)
  expect_identical(updateDravo(tree)@restHi, 1L)
})

test_that("a cue list held as another kind of vector goes through as.list", {
  cue <- looseCue(1, c(TRUE, FALSE))
  e <- new.env()
  assign("a", cue, envir = e)
  expect_identical(updateDravo(looseTree(c(TRUE, FALSE), e))@resHi, 1)
  expectCppError(updateDravo(looseTree(c(TRUE, FALSE), expression(1))), "Rcpp::not_s4",
                 "not an S4 object")
})

test_that("an R error inside R during a call propagates and leaves no handle behind", {
  # options(warn = 2) turns the coercion warning into an R error raised in R itself
  tree <- looseTree(c(TRUE, FALSE), list(looseCue(1, complex(real = c(1, 0), imaginary = c(1, 0)))))
  old <- options(warn = 2)
  on.exit(options(old))
  for (cond in list(conditionOf(updateDravo(tree)), conditionOf(nativeUpdate(tree)))) {
    expect_s3_class(cond, "error")
    expect_false(inherits(cond, "C++Error"))
  }
  expect_null(tree@result)
})

# ---- against a supplied cue list ----------------------------------------

test_that("a supplied list equal to vostcues gives the same values", {
  set.seed(3)
  crit <- sample(c(TRUE, FALSE, NA), 30, replace = TRUE)
  cues <- lapply(c(1, 0, 1), function(p) looseCue(p, sample(c(TRUE, FALSE), 30, TRUE)))
  own <- treeStats(updateDravo(looseTree(crit, cues)))
  tree <- looseTree(crit, list())
  out <- .Call("zoroze_updateDravo2", tree, cues, PACKAGE = "zoroze")
  expect_identical(out, tree)
  expect_identical(treeStats(tree), own)
  expect_identical(tree@vostcues, list())
  # element names are not looked at
  named <- stats::setNames(cues, c("a", "b", "c"))
  expect_identical(treeStats(updateDravo2(looseTree(crit), named)), own)
})

test_that("NULL is an empty cue list", {
  tree <- updateDravo2(looseTree(c(TRUE, FALSE, NA), list(looseCue(1, c(TRUE, TRUE, TRUE)))), NULL)
  expect_identical(tree@resHi, numeric())
  expect_identical(tree@predictedBy, c(0, 0, 0))
  expect_identical(c(tree@restHi, tree@restFa, tree@restMi, tree@restCr, tree@restCumulated),
                   c(1L, 1L, 0L, 0L, 3L))
})

test_that("the per-level slots follow the supplied list and vostcues stays", {
  crit <- c(TRUE, FALSE, TRUE)
  own <- list(looseCue(1, c(TRUE, FALSE, FALSE)))
  supplied <- list(looseCue(1, c(FALSE, FALSE, TRUE)), looseCue(0, c(TRUE, TRUE, TRUE)),
                   looseCue(1, c(TRUE, TRUE, TRUE)))
  tree <- updateDravo2(looseTree(crit, own), supplied)
  expect_identical(tree@classcounter, c(1, 2, 0))
  expect_identical(tree@rest, c(3, 2, 0))
  expect_identical(tree@vostcues, own)
  # the tree need not have a vostcues slot at all
  tree <- updateDravo2(looseTree(crit, class = "treeWithoutCues"), supplied)
  expect_identical(tree@classcounter, c(1, 2, 0))
})

test_that("a vostcues slot that as.list cannot convert is never read", {
  tree <- looseTree(c(TRUE, FALSE), new("looseCriterion"))
  expectCppError(updateDravo(tree), "Rcpp::not_compatible",
                 "could not convert using R function : as.list")
  tree <- updateDravo2(tree, list(looseCue(1, c(TRUE, FALSE))))
  expect_identical(c(tree@resHi, tree@resFa, tree@classcounter), c(1, 0, 1))
  expect_identical(tree@vostcues, new("looseCriterion"))
})

test_that("a cue standing twice exits nothing at its second level", {
  cue <- looseCue(1, c(TRUE, FALSE, TRUE, FALSE))
  other <- looseCue(0, c(FALSE, TRUE, FALSE, FALSE))
  tree <- updateDravo2(looseTree(c(TRUE, FALSE, TRUE, FALSE)), list(cue, other, cue))
  expect_identical(tree@classcounter, c(2, 1, 0))
  expect_identical(tree@rest, c(4, 2, 1))
  expect_identical(tree@resHi, c(2, 0, 0))
})

test_that("a bad element of the supplied list fails with nothing changed", {
  crit <- c(TRUE, FALSE)
  tree <- looseTree(crit)
  before <- treeStats(tree)
  cues <- list(looseCue(1, c(TRUE, FALSE)), looseCue(0, c(FALSE, TRUE)), 3)
  for (update2 in list(updateDravo2, nativeUpdate2)) {
    expectCppError(update2(tree, cues), "Rcpp::not_s4", "not an S4 object")
    expect_identical(treeStats(tree), before)
    expectCppError(update2(tree, list(looseCue(1, TRUE))), "std::length_error",
                   "the cue at level 1 has 1 'predicts' entries but the criterion has 2 cases")
    expect_identical(treeStats(tree), before)
  }
})

test_that("the cue list is converted before the tree is looked at", {
  s4 <- new("looseCriterion")
  expectCppError(updateDravo2(list(), s4), "Rcpp::not_compatible",
                 "could not convert using R function : as.list")
  expectCppError(updateDravo2(list(), list()), "Rcpp::not_s4", "not an S4 object")
  # a list passed in is used as it is, a call is converted and never run
  ran <- new.env()
  ran$flag <- FALSE
  call <- as.call(list(function() ran$flag <- TRUE))
  expectCppError(updateDravo2(looseTree(c(TRUE, FALSE)), call), "Rcpp::not_s4", "not an S4 object")
  expect_false(ran$flag)
  expectCppError(updateDravo2(looseTree(TRUE), quote(notAVariable)), "Rcpp::not_s4",
                 "not an S4 object")
})
