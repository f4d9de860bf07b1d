# The native family's cues (zoroze_familyCues), their thresholds
# (zoroze_readableSplits) and its scored trees (zoroze_familyTrees) are
# those the R code makes: candidateToCue(), splitBetweenValues() and
# updateDravo() with familyTreeCounts().

# splitBetweenValues() for each element, the reference.
splitsInR <- function(split, le, below, above, time) {
  vapply(seq_along(split), function(i) {
    zoroze:::splitBetweenValues(split[i], if (le[i]) "<=" else ">=", below[i], above[i], time)
  }, numeric(1))
}

test_that("native thresholds are R's on doubles, integers, dates and infinities", {
  set.seed(11)
  n <- 3000
  # neighbours of every size: random doubles, values of few digits, close
  # pairs, integers, large and tiny numbers, negatives, and missing sides
  below <- c(stats::rnorm(n), round(stats::rnorm(n) * 100, 1), stats::runif(n) * 1e-300,
             stats::rnorm(n) * 1e300, sample(-1000:1000, n, replace = TRUE),
             as.numeric(as.Date("2000-01-01") + sample(0:9000, n, replace = TRUE)))
  gap <- c(abs(stats::rnorm(n)), 10^-sample(1:3, n, replace = TRUE), stats::runif(n) * 1e-300,
           abs(stats::rnorm(n)) * 1e299, sample(1:3, n, replace = TRUE),
           sample(1:30, n, replace = TRUE))
  above <- below + gap
  # the next double up: no shorter number lies between
  close <- seq_len(200)
  above[close] <- below[close] + abs(below[close]) * .Machine$double.eps
  below <- c(below, -Inf, 1, -Inf, 0.1 + 0.2, 123)
  above <- c(above, 2, Inf, Inf, 0.4, 124)
  split <- below / 2 + above / 2
  split[!is.finite(split)] <- 0.5
  le <- stats::runif(length(split)) < 0.5
  for (time in c(FALSE, TRUE)) {
    native <- .Call(zoroze:::zoroze_readableSplits, split, le, below, above, time)
    expect_identical(native, splitsInR(split, le, below, above, time))
  }
  expect_identical(.Call(zoroze:::zoroze_readableSplits, 0.5, TRUE, 0.1 + 0.2, 0.4, FALSE), 0.35)
  expect_error(.Call(zoroze:::zoroze_readableSplits, 1, TRUE, 1:2, 3, FALSE), "one length")
})

# Candidates on every column of `d`: thresholds between training values and
# level sets, each with the other exit class and the missing values taken.
someCandidates <- function(space, d) {
  out <- list()
  for (j in seq_along(space$owner)) {
    info <- space$info[[space$owner[j]]]
    if (space$role[j] == "threshold") {
      x <- sort(unique(as.numeric(zoroze:::thresholdValues(.subset2(d, info$name)))))
      at <- unique(c(x[1L] - 1, x[length(x) %/% 2], x[length(x)] / 2 + x[length(x) - 1L] / 2))
      for (split in at) for (test in c("<=", ">=")) {
        out[[length(out) + 1L]] <- list(column = j, test = test, split = split, codes = NULL,
                                        pred = as.numeric(test == "<="), missing = split > at[1L])
      }
    } else {
      size <- length(info$levels)
      for (codes in list(1L, c(size, 1L), seq_len(size))) {
        out[[length(out) + 1L]] <- list(column = j, test = "==", split = NA_real_,
                                        codes = codes, pred = 1, missing = length(codes) == 2L)
      }
    }
  }
  out
}

test_that("native cues are candidateToCue()'s on columns of every kind", {
  d <- fanData(160, 9)
  d$num <- stats::rnorm(nrow(d)) * 1000
  d$when <- as.POSIXct("2021-03-01", tz = "UTC") + sample(0:500, nrow(d), replace = TRUE) * 3600
  d$wait <- as.difftime(sample(1:50, nrow(d), replace = TRUE), units = "mins")
  d$fna <- factor(sample(c("p", "q", NA), nrow(d), replace = TRUE), exclude = NULL)
  d$lone <- factor(rep(c("k", "l"), length.out = nrow(d)))
  d$y[is.na(d$y)] <- TRUE
  predictors <- setdiff(names(d), "y")
  for (weights in list(NULL, round(stats::runif(nrow(d)) * 2, 2))) {
    space <- zoroze:::searchSpace(d, predictors, d$y, weights = weights)
    cands <- someCandidates(space, d)
    pairs <- lapply(cands, function(k) list(positive = k, negative = k))
    used <- c(seq_along(pairs), -seq_along(pairs))
    for (flags in c(TRUE, FALSE)) {
      native <- zoroze:::familyCues(pairs, used, space, d, flags)
      reference <- lapply(c(cands, cands), zoroze:::candidateToCue, space = space, data = d,
                          flags = flags)
      expect_identical(native, reference)
    }
    made <- .Call(zoroze:::zoroze_familyCues, pairs, used, space$info, space$owner, d,
                  space$weights, zoroze:::cueProto(), TRUE)
    kinds <- vapply(space$info[space$owner[vapply(cands, `[[`, 1L, "column")]], `[[`, "", "kind")
    # made natively: numbers, dates, date-times, factors and logicals
    expect_true(all(!vapply(made[seq_along(cands)], is.null, NA) ==
                      (kinds %in% c("numeric", "time", "factor", "logical") &
                         !vapply(cands, function(k) {
                           space$info[[space$owner[k$column]]]$name %in% c("wait", "fna")
                         }, NA))))
    zoroze:::searchFree(space$state)
  }
})

test_that("the family's trees scored at once are the trees scored one by one", {
  d <- fanData(200, 4)
  fam <- growTrees(y ~ ., d, maxCues = 4)
  lists <- c(lapply(fam$trees, function(t) t@vostcues),
             list(zoroze:::trivialCues(fam[[1]]@criterion@result, zoroze:::goalScorer("bacc", 0.5,
                                                                                  zoroze:::defaultCost))))
  base <- fam[[1]]
  scored <- .Call(zoroze:::zoroze_familyTrees, base, lists, NULL, NULL, NULL, NULL)
  one <- lapply(lists, function(cues) {
    tree <- base
    attr(tree, "vostcues") <- cues
    updateDravo(tree)
  })
  expect_identical(scored$trees, one)
  expect_identical(scored$figures, zoroze:::familyTreeCounts(one))
  expect_identical(scored$stats, zoroze:::countFigures(scored$figures))
  # the table in order, as familyParts() made it in R: ties, NA and -0
  figures <- list(sens = c(0.2, 1, NA, 0, 0.2, 0.7), spec = c(0.5, NA, 0.5, 1, 0.5, -0),
                  goal = c(1.5, NA, 2, 0, 1, 3), hi = c(4L, 2L, NA, 1L, 4L, 0L))
  trees <- as.list(letters[1:6])
  ord <- order(-figures$spec, figures$sens)
  tab <- .Call(zoroze:::zoroze_familyTable, figures, trees)
  expect_identical(tab$order, ord)
  expect_identical(tab$trees, trees[ord])
  expect_identical(tab$stats, structure(c(list(tree = seq_along(ord)), lapply(figures, `[`, ord)),
                                        class = "data.frame", row.names = .set_row_names(6L)))
  # the best tree as bestOfFamily() finds it: none where a goal is NA, else
  # the first of goals equal up to rounding
  expect_identical(tab$best, zoroze:::bestOfFamily(tab$stats$goal))
  tied <- replace(figures, "goal", list(c(1, 3, 2, 3 - 1e-14, 3, 0)))
  expect_identical(.Call(zoroze:::zoroze_familyTable, tied, trees)$best,
                   zoroze:::bestOfFamily(tied$goal[ord]))
  # other figures are left to R
  expect_null(.Call(zoroze:::zoroze_familyTable, c(figures, list(x = letters[1:6])), trees))
  expect_error(.Call(zoroze:::zoroze_familyTrees, base, list(1), NULL, NULL, NULL, NULL),
               "every cue list must be a list")
})

test_that("the family's goals, table and best tree scored natively are familyParts()'s in R", {
  d <- fanData(200, 6)
  # ties of goals between trees, and a goal of -0 (a cost of nothing)
  lists <- lapply(growTrees(y ~ ., d, maxCues = 4)$trees, function(t) t@vostcues)
  lists <- c(lists, rev(lists), list(list()))
  goals <- list(list(goal = "bacc"), list(goal = "acc"), list(goal = "wacc", sens.w = 0.8),
                list(goal = "cost", cost = c(hi = 0, fa = 0, mi = 0, cr = 0)),
                list(goal = "cost", cost = c(hi = -1, fa = 2, mi = 3, cr = 0.5)),
                list(goal = "dprime"))
  for (g in goals) {
    fam <- do.call(growTrees, c(list(y ~ ., d, maxCues = 4), g))
    setup <- list(score = zoroze:::goalScorer(g$goal, if (is.null(g$sens.w)) 0.5 else g$sens.w,
                                              if (is.null(g$cost)) zoroze:::defaultCost else g$cost),
                  goal = g$goal, crit = fam$criterion)
    base <- fam[[1]]
    trivial <- zoroze:::trivialCues(base@criterion@result, setup$score)
    spec <- list(goal = g$goal, params = as.double(c(if (is.null(g$sens.w)) 0.5 else g$sens.w,
                                                     (if (is.null(g$cost)) zoroze:::defaultCost else
                                                       g$cost)[c("hi", "fa", "mi", "cr")])))
    native <- .Call(zoroze:::zoroze_familyTrees, base, lists, NULL, NULL, trivial, spec)
    plain <- .Call(zoroze:::zoroze_familyTrees, base, lists, NULL, NULL, trivial, NULL)
    patterns <- seq_along(lists) - 1L
    inR <- zoroze:::familyParts(list(trees = plain$trees, patterns = patterns, counts = plain$stats),
                                setup)
    expect_identical(zoroze:::familyParts(list(trees = native$trees, patterns = patterns,
                                               table = native$table), setup), inR,
                     info = g$goal)
    expect_identical(native$stats$goal, inR$stats$goal[order(inR$pattern)], info = g$goal)
    expect_identical(native$table$best, zoroze:::bestOfFamily(inR$stats$goal), info = g$goal)
  }
  expect_error(.Call(zoroze:::zoroze_familyTrees, base, lists, NULL, NULL, trivial,
                     list(goal = "auc", params = c(0.5, 0, 1, 1, 0))), "'goal' must be")
})

test_that("the family's tree without cues is made natively as made() makes it", {
  fam <- growTrees(type ~ ., MASS::Pima.tr[, c("glu", "bmi", "type")], positive = "Yes",
                   maxCues = 2)
  t <- fam[[1]]
  slots <- list(criterion = t@criterion, goal = "custom", goalFunction = function(hi, fa, mi, cr) hi,
                algorithm = "family", call = quote(f(x)), weights = c(1, 2), naAction = NULL)
  expect_identical(.Call(zoroze:::zoroze_madeObject, zoroze:::madeProto("fftree"), slots),
                   do.call(zoroze:::made, c(list("fftree"), slots), quote = TRUE))
  expect_identical(.Call(zoroze:::zoroze_madeObject, zoroze:::madeProto("fftree"),
                         replace(slots, "goalFunction", list(NULL))),
                   do.call(zoroze:::made, c(list("fftree"), replace(slots, "goalFunction", list(NULL))),
                           quote = TRUE))
  # the prototype itself is left as it was
  expect_identical(zoroze:::madeProto("fftree"), methods::new("fftree"))
  expect_error(.Call(zoroze:::zoroze_madeObject, zoroze:::madeProto("fftree"), list(1)),
               "'slots' must be a named list")
})
