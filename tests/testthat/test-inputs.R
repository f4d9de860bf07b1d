# Awkward inputs a user may give, and what each must lead to: a tree that is
# right, or an error that says what is wrong.

test_that("awkward inputs are refused with an error that names the problem", {
  d <- data.frame(x = c(1:10, 1:10), z = stats::runif(20), y = rep(c(TRUE, FALSE), each = 10))
  dup <- cbind(d, d["x"])
  withMatrix <- d
  withMatrix$m <- matrix(1:40, 20)
  withList <- d
  withList$l <- as.list(1:20)
  f <- factor(rep(c("a", "b"), 10))
  cases <- list(
    list(quote(growTree(y ~ x, dup)), "duplicated column names: 'x'"),
    list(quote(growTree(y ~ x:g, transform(d, g = f))),
         "the interaction 'x:g' must join numbers only or categorical variables only"),
    list(quote(growTree(y ~ poly(x, 2), d)), "variable 'poly(x, 2)' is a matrix column"),
    list(quote(growTree(y ~ x + offset(z), d)), "cannot use offset terms: offset(z)"),
    list(quote(growTree(y ~ m, withMatrix)), "variable 'm' is a matrix column"),
    list(quote(growTree(y ~ l, withList)), "variable 'l' is a list column"),
    list(quote(growTree(y ~ x, transform(d, y = factor(y, levels = c(FALSE, TRUE, NA), exclude = NULL)),
                        positive = NA)), "'positive' must be a single class label"),
    list(quote(growTree(y ~ x, transform(d, y = factor(ifelse(y, "a", "b"), levels = c("a", "b", "c"))),
                        positive = "c")), "the positive class 'c' of 'y' has no cases"),
    list(quote(growTree(y ~ x, transform(d, y = TRUE))), "one observed class only"),
    list(quote(growTree(y ~ x, transform(d, y = factor("a")), positive = "a")),
         "one observed class only"),
    list(quote(growTree(y ~ x, d, positive = "yes")),
         "'positive' of the logical response 'y' must be TRUE or FALSE"),
    list(quote(growTree(y ~ x, transform(d, y = as.numeric(y)), positive = 2)),
         "'positive' of the 0/1 response 'y' must be 1 or 0"),
    list(quote(classStats(f, c("a", "B", "b")[rep(1:2, 10)])),
         "'prediction' has labels that are not classes of 'truth' (a, b): 'B'"),
    list(quote(growTree(y ~ x, transform(d, x = complex(real = x)))),
         "variable 'x' of class complex cannot be used in a cue")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
})

test_that("positive is honoured for logical and 0/1 responses", {
  d <- data.frame(x = 1:20, y = 1:20 > 12)
  flipped <- growTree(y ~ x, d, positive = FALSE)
  expect_identical(flipped@criterion@positive, "FALSE")
  expect_identical(truth(flipped), !d$y)
  # the response's own order, whichever class is positive
  expect_identical(levels(predict(flipped)), c("FALSE", "TRUE"))
  expect_identical(as.character(predict(flipped)), as.character(d$y))
  zero <- growTree(y ~ x, transform(d, y = as.numeric(y)), positive = "0")
  expect_identical(truth(zero), !d$y)
})

test_that("a threshold lies strictly between the values it separates and takes what was counted", {
  big <- .Machine$double.xmax
  cases <- list(
    list(x = c(1, 1 + 2^-52), name = "adjacent doubles"),
    list(x = c(big / 2, big), name = "near the largest double"),
    list(x = c(-big, big), name = "both ends"),
    list(x = c(-Inf, 0), name = "minus infinity"),
    list(x = c(0, Inf), name = "infinity"),
    list(x = c(1700000849, 1700000850), name = "many digits")
  )
  for (case in cases) {
    d <- data.frame(x = rep(case$x, each = 8), y = rep(c(TRUE, FALSE), each = 8))
    tree <- growTree(y ~ x, d)
    k <- cues(tree)[[1]]
    info <- case$name
    expect_identical(summary(tree)$stats$bacc, 1, info = info)
    expect_identical(takes(k), if (k@test == "<=") d$x == case$x[1] else d$x == case$x[2],
                     info = info)
    s <- k@split
    if (is.finite(case$x[1] / 2 + case$x[2] / 2) && case$x[1] < case$x[1] / 2 + case$x[2] / 2 &&
        case$x[1] / 2 + case$x[2] / 2 < case$x[2]) {
      expect_true(case$x[1] < s && s < case$x[2], info = info)
    }
    # the printed rule takes the same cases
    printed <- as.numeric(sub(".* ", "", cueCondition <- zoroze:::cueCondition(k)))
    expect_identical(printed, s, info = info)
    expect_identical(predict(tree, d), predict(tree), info = info)
  }
  wide <- growTree(y ~ x, data.frame(x = rep(c(1700000849, 1700000850), each = 8),
                                     y = rep(c(TRUE, FALSE), each = 8)))
  expect_output(print(wide), "1700000849.5", fixed = TRUE)
  short <- growTree(y ~ x, data.frame(x = rep(c(0.1, 0.2), each = 8), y = rep(c(TRUE, FALSE), each = 8)))
  expect_identical(cues(short)[[1]]@split, 0.15)
})

test_that("with no useful cue the tree predicts the class the goal prefers", {
  set.seed(3)
  d <- data.frame(x = stats::runif(60), y = rep(c(TRUE, FALSE, FALSE), 20))
  d$x <- 1  # nothing to split on
  acc <- growTree(y ~ x, d, goal = "acc")
  expect_identical(zoroze:::treeSentences(acc), "Always predict FALSE")
  expect_output(print(acc), "Always predict FALSE")
  expect_true(all(predict(acc) == "FALSE"))
  expect_identical(c(acc@endHi, acc@endFa, acc@endMi, acc@endCr), c(0L, 0L, 20L, 40L))
  expect_identical(predict(acc, data.frame(x = 2:3)), factor(c("FALSE", "FALSE"), c("FALSE", "TRUE")))
  expect_identical(summary(acc)$stats$mcu, 0)
  # misses cost ten times more: always positive is cheaper
  dear <- growTree(y ~ x, d, goal = "cost", cost = c(hi = 0, fa = 1, mi = 10, cr = 0))
  expect_length(cues(dear), 0)
  expect_true(all(predict(dear) == "TRUE"))
  cheap <- growTree(y ~ x, d, goal = "cost", cost = c(hi = 0, fa = 10, mi = 1, cr = 0))
  expect_true(all(predict(cheap) == "FALSE"))
})

test_that("every exit, the default one included, takes at least minExit known cases", {
  for (alg in c("dynamic", "static")) {
    tree <- growTree(type ~ ., MASS::Pima.tr, algorithm = alg, maxCues = 8)
    exits <- c(tree@classcounter, tree@restHi + tree@restFa + tree@restMi + tree@restCr)
    expect_true(all(exits >= 6), info = alg)
    strict <- growTree(type ~ ., MASS::Pima.tr, algorithm = alg, maxCues = 8, minExit = 30)
    exits <- c(strict@classcounter, strict@restHi + strict@restFa + strict@restMi + strict@restCr)
    expect_true(all(exits >= 30), info = alg)
  }
})

test_that("a factor with NA as a level is grown on and predicted", {
  g <- factor(rep(c("a", "b", NA), c(10, 10, 10)), exclude = NULL)
  d <- data.frame(g = g, y = rep(c(FALSE, FALSE, TRUE), c(10, 10, 10)))
  tree <- growTree(y ~ g, d)
  k <- cues(tree)[[1]]
  expect_true(anyNA(k@label))
  expect_identical(summary(tree)$stats$bacc, 1)
  expect_identical(predict(tree, d), predict(tree))
  # a plain missing value in new data is the level NA
  expect_identical(as.character(predict(tree, data.frame(g = c("a", NA)))), c("FALSE", "TRUE"))
  # so is a column of nothing but missing values, whatever its type
  for (g in list(c(NA, NA), factor(c(NA, NA)), c(NA_character_, NA))) {
    expect_identical(as.character(predict(tree, data.frame(g = g))), c("TRUE", "TRUE"))
  }
})

test_that("new data in other column types predicts the same, or is refused by name", {
  set.seed(8)
  n <- 120
  d <- data.frame(flag = rep(c(TRUE, FALSE), n / 2), grp = factor(sample(c("u", "v", "w"), n, TRUE)),
                  num = as.numeric(sample(1:50, n, TRUE)), int = sample(1:50, n, TRUE))
  d$y <- d$num > 25
  tree <- fftree(criterion(d$y), list(cue("flag", "==", TRUE, 1, d), cue("grp", "==", "w", 0, d),
                                      cue("num", ">=", 40.5, 1, d), cue("int", "<=", 4.5, 1, d)))
  same <- predict(tree, d)
  variants <- list(
    flag = as.integer(d$flag), flag = as.numeric(d$flag), flag = as.character(d$flag),
    grp = as.character(d$grp), grp = factor(d$grp, levels = c("w", "v", "u", "z")),
    num = as.integer(d$num), int = as.numeric(d$int)
  )
  for (i in seq_along(variants)) {
    other <- d
    other[[names(variants)[i]]] <- variants[[i]]
    expect_identical(predict(tree, other), same, info = names(variants)[i])
  }
  refused <- list(
    list("flag", c(0, 2)[rep(1:2, n / 2)], "variable 'flag' is logical in the training data; in 'newdata' it may hold only 0 and 1"),
    list("flag", rep(c("yes", "no"), n / 2), "variable 'flag' is logical in the training data"),
    list("num", as.character(d$num), "variable 'num' is character in 'newdata' but numeric in the training data"),
    list("grp", seq_len(n), "variable 'grp' is numeric in 'newdata' but factor in the training data"),
    list("num", as.Date(d$num, origin = "1970-01-01"), "variable 'num' is Date in 'newdata' but numeric in the training data")
  )
  for (case in refused) {
    other <- d
    other[[case[[1]]]] <- case[[2]]
    expect_error(predict(tree, other), case[[3]], fixed = TRUE, info = case[[3]])
  }
})

test_that("dates, date-times and time differences are thresholds in their own form", {
  n <- 40
  day <- as.Date("2020-03-01") + 0:(n - 1)
  d <- data.frame(admitted = day, y = day >= as.Date("2020-03-30"))
  tree <- growTree(y ~ admitted, d)
  expect_output(print(tree), "If admitted >= 2020-03-30, predict TRUE", fixed = TRUE)
  expect_identical(summary(tree)$stats$bacc, 1)
  expect_identical(predict(tree, d), predict(tree))
  expect_identical(predict(tree, transform(d, admitted = format(admitted))), predict(tree))
  expect_error(predict(tree, transform(d, admitted = as.numeric(admitted))), "variable 'admitted'")

  when <- as.POSIXct("2021-06-01 08:00:00", tz = "UTC") + 3600 * (0:(n - 1))
  dt <- data.frame(when = when, y = seq_len(n) > 30)
  tt <- growTree(y ~ when, dt)
  expect_output(print(tt), "If when >= 2021-06-02 14:00:00 UTC, predict TRUE", fixed = TRUE)
  expect_identical(predict(tt, transform(dt, when = as.POSIXlt(when))), predict(tt))

  wait <- as.difftime(seq_len(n), units = "hours")
  dw <- data.frame(wait = wait, y = seq_len(n) <= 10)
  tw <- growTree(y ~ wait, dw)
  expect_output(print(tw), "If wait <= 10.5 hours, predict TRUE", fixed = TRUE)
  units(dw$wait) <- "mins"
  expect_identical(predict(tw, dw), predict(tw))
})

test_that("ordered factors get thresholds in level order, printed with their labels", {
  sev <- factor(rep(c("none", "mild", "severe", "critical"), each = 10),
                levels = c("none", "mild", "severe", "critical"), ordered = TRUE)
  d <- data.frame(sev = sev, y = as.integer(sev) >= 3)
  tree <- growTree(y ~ sev, d)
  k <- cues(tree)[[1]]
  expect_identical(summary(tree)$stats$bacc, 1)
  expect_identical(k@kind, "ordered")
  expect_true(k@test %in% c("<=", ">="))
  expect_output(print(tree), if (k@test == "<=") "sev <= mild" else "sev >= severe", fixed = TRUE)
  expect_identical(predict(tree, transform(d, sev = as.character(sev))), predict(tree))
  eq <- cue("sev", "==", "mild", 1, d)
  expect_identical(takes(eq), d$sev == "mild")
  # the level NA of addNA() has no place in the order: no threshold takes it
  withNA <- addNA(factor(rep(c("none", "mild", "severe", NA), each = 10),
                         levels = c("none", "mild", "severe"), ordered = TRUE))
  dn <- data.frame(sev = withNA, y = rep(c(FALSE, FALSE, TRUE, TRUE), each = 10))
  for (alg in c("dynamic", "static")) {
    tn <- growTree(y ~ sev, dn, algorithm = alg, levelSets = FALSE)
    for (k in Filter(function(k) k@test != "==", cues(tn))) {
      expect_false(any(takes(k)[is.na(dn$sev)]), info = alg)
    }
    expect_identical(predict(tn, transform(dn, sev = as.character(sev))), predict(tn), info = alg)
  }
  expect_error(cue("sev", ">=", 4, 1, dn), "'split' must be a level of 'sev'", fixed = TRUE)
})

test_that("every refusal says what would work, and what it says works", {
  tr <- MASS::Pima.tr
  healthy <- tr[tr$type == "No", ]
  tree <- growTree(type ~ ., tr)
  onFactor <- data.frame(x = factor(rep(letters[1:4], 15)), y = rep(c(TRUE, FALSE), 30))
  numbers <- as.matrix(data.frame(x = (1:60) %% 7, y = rep(0:1, 30)))
  cases <- list(
    # one observed class: no 'positive' mends it, so none is suggested
    list(quote(growTree(type ~ ., healthy)), "the response 'type' has one observed class only (No): a tree needs both"),
    list(quote(growTree(type ~ ., healthy, positive = "Yes")),
         "the positive class 'Yes' of 'type' has no cases: a tree needs cases of both classes"),
    list(quote(growTree(type ~ ., tr[0, ])), "the data have 0 rows: a tree needs cases of two classes"),
    list(quote(growTrees(type ~ ., tr, subset = npreg > 100)), "the data have 0 rows"),
    list(quote(growTree(Species ~ ., iris)),
         "'Species' has 3: setosa, versicolor, virginica; grow on a logical response such as I(Species == \"setosa\") or on a factor of two levels"),
    list(quote(growTree(y ~ x, numbers)), "'data' must be a data frame, not a matrix: give as.data.frame(data)"),
    list(quote(plotCues(type ~ ., as.matrix(tr))), "'data' must be a data frame, not a matrix"),
    list(quote(growTree(type ~ ., as.list(tr))), "'data' must be a data frame"),
    list(quote(withColumnTypes(data.frame(x = 1), x = numeric())),
         "'data' is a data frame, whose columns carry their types: withColumnTypes() declares those of a lazy database table"),
    list(quote(withColumnTypes(1:3, x = numeric())), "'data' must be a lazy database table (dplyr::tbl())"),
    list(quote(growTree(y ~ x, onFactor, weights = rep(1e308, 60))),
         "'weights' sum to more than the largest number, beyond 1.34e+154, where products of counts overflow"),
    list(quote(growTree(y ~ x, onFactor, weights = rep(1e300, 60))), "'weights' sum to 6e+301, beyond 1.34e+154"),
    list(quote(growTree(y ~ x, onFactor, weights = rep(1e15, 60), goal = "dprime")),
         "with goal \"dprime\", 'weights' must sum to at most 2^53 (9.01e+15)"),
    list(quote(isCueAppendable(tree, 42)), "'cues' must be a list of cues, not numeric"),
    list(quote(isCueAppendable(tree, "glu")), "'cues' must be a list of cues, not character")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
  # what the messages suggest works
  expect_s4_class(growTree(I(Species == "setosa") ~ ., iris), "fftree")
  expect_s4_class(growTree(y ~ x, as.data.frame(numbers)), "fftree")
  expect_s4_class(growTree(y ~ x, onFactor, weights = rep(1e308, 60) / 1e300), "fftree")
  expect_true(isCueAppendable(tree, list(cues(tree)[[1]])))
  # a maxCues that is not whole is taken as its whole part, with a word
  for (grow in c(growTree, growTrees)) {
    expect_warning(grown <- grow(type ~ ., tr, maxCues = 2.5),
                   "'maxCues' = 2.5 is not a whole number: it is taken as 2", fixed = TRUE)
    described <- function(x) if (methods::is(x, "fftree")) describeTree(x) else lapply(x, describeTree)
    expect_identical(described(grown), described(grow(type ~ ., tr, maxCues = 2)))
  }
})

test_that("a minExit that leaves room for no cue warns and gives the one-class tree", {
  d <- data.frame(f = factor(rep(letters[1:4], 15)), o = ordered(rep(1:5, 12)),
                  x = (1:60) %% 7, y = rep(c(TRUE, FALSE), 30))
  # Inf and 1e300 once reached a size in native code unchecked
  for (minExit in c(31, 1000, 1e300, Inf)) {
    for (algorithm in c("fan", "dynamic", "static")) {
      info <- paste(minExit, algorithm)
      expect_warning(tree <- growTree(y ~ ., d, minExit = minExit, algorithm = algorithm),
                     "leaves room for no cue: each of a cue's two sides must take that many of the 60 cases of known class",
                     fixed = TRUE, info = info)
      expect_identical(labels(tree), character(), info = info)
    }
    expect_warning(fam <- growTrees(y ~ ., d, minExit = minExit), "give minExit of at most 30", info = paste(minExit))
    expect_length(fam, 1L)
  }
  expect_warning(growTree(y ~ ., d, weights = rep(0.5, 60), minExit = 16),
                 "of the 30 weight of the known cases", fixed = TRUE)
  # half the known cases still leaves room for a cue
  expect_no_warning(half <- growTree(y ~ x, d, minExit = 30, algorithm = "dynamic"))
  expect_no_warning(growTree(y ~ ., d))
})

test_that("huge weights with a cap on thresholds keep every threshold", {
  d <- data.frame(x = sin(1:80), y = rep(c(TRUE, FALSE), 40))
  w <- rep(c(1, 3), 40)
  # a cap beyond the cases, below the weights' total: once converted to a
  # size unchecked
  plain <- growTree(y ~ x, d, weights = w, maxThresholds = 1e200, algorithm = "dynamic")
  huge <- growTree(y ~ x, d, weights = w * 1e150, maxThresholds = 1e200, minExit = 6e150,
                   algorithm = "dynamic")
  expect_identical(describeTree(huge), describeTree(plain))
  # a cap that binds spreads the thresholds over positions in weight, which
  # pass every integer type
  spread <- lapply(c(1e10, 1e150), function(scale) {
    describeTree(growTree(y ~ x, d, weights = w * scale, maxThresholds = 5, minExit = 6 * scale,
                          algorithm = "dynamic"))
  })
  expect_identical(spread[[2]], spread[[1]])
})
