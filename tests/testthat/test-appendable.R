# Cues are written (name, test, split, pred), in list order.
cueList <- function(...) {
  lapply(list(...), function(k) looseCue(name = k[[1]], test = k[[2]], split = k[[3]],
                                         pred = k[[4]], predicts = logical()))
}

test_that("the answers follow the rules for earlier and preceding cues", {
  cases <- list(
    list(cueList(list("x", "<=", 5, 1), list("x", "<=", 3, 0)), FALSE),
    list(cueList(list("x", "<=", 5, 1), list("x", ">=", 5, 0)), FALSE),
    list(cueList(list("x", ">=", 5, 1), list("x", "<=", 7, 0)), FALSE),
    list(cueList(list("x", ">=", 5, 1), list("x", "<=", 3, 0)), TRUE),
    list(cueList(list("x", "==", 5, 1), list("x", "<=", 5, 0)), FALSE),
    list(cueList(list("x", "<=", 5, 1), list("x", "<=", 7, 1)), FALSE),
    list(cueList(list("x", "<=", 5, 1), list("x", "<=", 7, 0)), TRUE),
    list(cueList(list("x", "==", 5, 1), list("x", "==", 7, 1)), TRUE),
    list(cueList(list("x", "<=", 5, 1), list("y", "<=", 5, 1)), TRUE),
    list(cueList(list("x", "<=", 7, 1), list("y", ">=", 2, 0), list("x", "<=", 6, 0)), FALSE),
    list(cueList(list("", "<=", 5, 1), list("z", ">=", 1, 0), list("", "<=", 3, 0)), TRUE),
    list(cueList(list("w", "<=", 5, 1), list("z", ">=", 1, 0), list("w", "<=", 3, 0)), FALSE),
    list(cueList(list("", "<=", 5, 1), list("", "<=", 3, 1)), FALSE),
    list(cueList(list("", "<=", 5, 1), list("", "<=", 3, 0)), TRUE),
    list(cueList(list("x", "==", 5, 1), list("x", "==", 5, 1)), FALSE),
    list(cueList(list("x", "<=", NaN, 1), list("x", "<=", 3, 0)), TRUE),
    list(cueList(list("x", "<=", NA, 1), list("x", "<=", 3, 1)), FALSE),
    list(cueList(list("x", "==", 0.1, 1), list("x", "<=", 0.1000000001, 0)), FALSE),
    list(cueList(list("x", "<", 5, 1), list("x", "<", 3, 1)), FALSE),
    list(cueList(list("X", "<=", 5, 1), list("x", "<=", 3, 0)), TRUE),
    list(cueList(list("x", "<= ", 5, 1), list("x", "<=", 3, 0)), TRUE),
    list(cueList(list("x", ">=", 1e300, 1), list("x", ">=", 1e39, 0)), FALSE),
    list(cueList(list("x", "<=", -1e300, 1), list("x", "<=", 0, 0)), TRUE),
    list(cueList(list("x", ">=", 9, TRUE), list("x", ">=", 5, 2)), FALSE),
    list(cueList(list("x", ">=", 9, 0), list("x", ">=", 5, NA)), TRUE)
  )
  tree <- looseTree(logical())
  for (k in seq_along(cases)) {
    got <- .Call("zoroze_isCueAppendable", tree, cases[[k]][[1]], PACKAGE = "zoroze")
    expect_identical(got, cases[[k]][[2]], info = paste("case", k))
  }
})

test_that("splits are rounded to the nearest float, as IEEE rounding does it", {
  fltMax <- 2^128 - 2^104
  halfway <- 2^128 - 2^103
  below <- halfway - 2^75  # the double just below the halfway point
  # (earlier cue, candidate): the earlier one is "==" on x, so the answer is
  # FALSE exactly when both splits round to the same float
  cases <- list(
    list(fltMax, 3.4028235e38, FALSE), list(fltMax, fltMax + 0.49 * 2^104, FALSE),
    list(fltMax, below, FALSE), list(fltMax, halfway, TRUE), list(Inf, halfway, FALSE),
    list(Inf, 1e39, FALSE), list(fltMax, 1e39, TRUE), list(-fltMax, -below, FALSE),
    list(-Inf, -halfway, FALSE), list(-fltMax, -halfway, TRUE), list(NaN, NaN, TRUE)
  )
  tree <- looseTree(logical())
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    cues <- cueList(list("x", "==", cs[[1]], 1), list("x", "<=", cs[[2]], 0))
    expect_identical(isCueAppendable(tree, cues), cs[[3]], info = paste("case", k))
  }
  # an earlier "<=" at FLT_MAX shadows a candidate that rounds down to it
  expect_false(isCueAppendable(tree, cueList(list("x", "<=", fltMax, 1),
                                             list("x", "<=", 3.4028235e38, 0))))
})

test_that("reads of split and pred warn as R's coercion does", {
  tree <- looseTree(logical())
  f <- function(cues) {
    seen <- character()
    withCallingHandlers(isCueAppendable(tree, cues), warning = function(w) {
      expect_identical(conditionCall(w), quote(isCueAppendable(tree, cues)))
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    seen
  }
  imaginary <- "imaginary parts discarded in coercion"
  expect_identical(f(cueList(list("x", "<=", 5, 1), list("x", "<=", 3 + 1i, 0))),
                   imaginary)
  expect_identical(f(cueList(list("x", "<=", 5, 1), list("y", "<=", 3e39, 3e9))),
                   "NAs introduced by coercion to integer range")
  expect_identical(f(cueList(list("x", "<=", 5, 1), list("y", "<=", complex(real = NA, imaginary = 1), 0))),
                   character())
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(isCueAppendable(tree, cueList(list("x", "<=", 5, 1), list("x", "<=", 1i, 0))),
               "imaginary parts discarded")
})

test_that("each answer is a logical vector of its own", {
  # R's shared TRUE and FALSE would be changed for every user by code that
  # changes a returned value in place
  addr <- function(x) sub(" .*", "", capture.output(.Internal(inspect(x)))[1])
  tree <- looseTree(logical())
  lists <- list(yes = list(), no = cueList(list("x", "<=", 5, 1), list("x", "<=", 7, 1)))
  for (nm in names(lists)) {
    first <- .Call("zoroze_isCueAppendable", tree, lists[[nm]], PACKAGE = "zoroze")
    second <- .Call("zoroze_isCueAppendable", tree, lists[[nm]], PACKAGE = "zoroze")
    expect_identical(first, nm == "yes", info = nm)
    expect_identical(second, first, info = nm)
    expect_false(addr(first) == addr(second), info = nm)
  }
})

test_that("fewer than two cues are never looked at", {
  expect_true(isCueAppendable(looseTree(logical()), list()))
  expect_true(isCueAppendable(looseTree(logical()), list(42)))
  expect_true(isCueAppendable(looseTree(logical()), NULL))
})

test_that("any S4 object passes as the tree and the answer never depends on it", {
  cues <- cueList(list("x", "<=", 5, 1), list("x", "<=", 7, 1))
  expect_false(isCueAppendable(new("looseCriterion"), cues))
  expectCppError(isCueAppendable(list(), cues), "Rcpp::not_s4", "not an S4 object")
})

test_that("a failure names the first bad read in order", {
  good <- function(name = "x", split = 7) looseCue(name = name, test = "<=", split = split, pred = 1)
  badSplit <- looseCue(name = "q", test = "<=", split = "a", pred = 1)
  tree <- looseTree(logical())
  cases <- list(
    # the scan stops at the first cue, so the bad second cue is never read
    list(list(good("x"), badSplit, good("x", 6)), NA),
    list(list(good("z"), badSplit, good("x", 6)), "not compatible with requested type"),
    list(list(good(), 3), "not an S4 object"),
    list(list(NULL, good()), "not an S4 object"),
    list(list(good(), looseCue(name = 1, test = "<=", split = 1, pred = 1)), "expecting a string"),
    list(list(good(), looseCue(name = c("a", "b"), test = "<=", split = 1, pred = 1)),
         "expecting a single value"),
    list(list(good(), looseCue(name = "a", test = NULL, split = 1, pred = 1)), "expecting a string"),
    list(list(good(), looseCue(name = "a", test = "<=", split = 1:2, pred = 1)),
         "expecting a single value"),
    list(list(good(), looseCue(name = "a", test = "<=", split = 1, pred = "1")),
         "not compatible with requested type"),
    list(list(good(), new("cueWithoutPred", name = "a", test = "<=", split = 1)), "no such slot"),
    # an empty candidate name skips the scan: only the candidate and the cue before it are read
    list(list(badSplit, good("y"), good("")), NA),
    list(list(good("y"), badSplit, good("")), "not compatible with requested type")
  )
  for (case in cases) {
    cond <- conditionOf(got <- isCueAppendable(tree, case[[1]]))
    if (is.na(case[[2]])) {
      expect_null(cond)
      expect_true(is.logical(got) && length(got) == 1 && !is.na(got))
    } else {
      expect_identical(conditionMessage(cond), case[[2]])
      expect_identical(class(cond)[2:4], c("C++Error", "error", "condition"))
    }
  }
  # pred of an earlier cue is never read in the scan
  noPred <- new("cueWithoutPred", name = "x", test = "<=", split = 9)
  expect_false(isCueAppendable(tree, list(noPred, good("y"), good("x", 3))))
})

test_that("the candidate list is converted before the tree is looked at", {
  expectCppError(isCueAppendable(list(), new("looseCriterion")), "Rcpp::not_compatible",
                 "could not convert using R function : as.list")
})

test_that("the help of isCueAppendable states its rule, and both help pages run their examples", {
  db <- tools::Rd_db("zoroze")
  # the value of each top-level call of a help page's examples
  exampleValues <- function(topic) {
    rd <- db[[paste0(topic, ".Rd")]]
    expect_true("\\examples" %in% vapply(rd, attr, "", "Rd_tag"), info = topic)
    file <- tempfile(fileext = ".R")
    on.exit(unlink(file))
    tools::Rd2ex(rd, file)
    env <- new.env(parent = globalenv())
    exprs <- parse(file)
    stats::setNames(lapply(exprs, function(e) eval(e, env)), vapply(exprs, deparse1, ""))
  }
  values <- exampleValues("isCueAppendable")
  answers <- values[startsWith(names(values), "isCueAppendable(")]
  # the same threshold side again, the other side, another variable, the same side right after
  expect_identical(unname(unlist(answers)), c(FALSE, TRUE, TRUE, FALSE))
  values <- exampleValues("updateDravo")
  expect_true(any(vapply(values, methods::is, NA, "fftree")))
  text <- paste(capture.output(tools::Rd2txt(db[["isCueAppendable.Rd"]],
                                             options = list(underline_titles = FALSE))),
                collapse = " ")
  text <- gsub("\\s+", " ", text)
  for (part in c("fewer than two cues", "single-precision floats", "the same split",
                 "a different test or a different class")) {
    expect_match(text, part, fixed = TRUE, info = part)
  }
})
