# The rules for the fan's choice tried on the tables of bench/choice.R (run
# it first), each printed as a row of bench/README.md's choice table: the
# held-out balanced accuracy per paper.R set and the mean, accuracy.R's
# mean, its set that changed most against the fan's rule before this one
# was adopted, and the data sets ahead of the equal-prior rpart.
#
#   Rscript bench/choice.R && Rscript bench/choice-rules.R
# The fourth round's rows (the family's predictors in other orders):
#   CHOICE_ROUND=4 Rscript bench/choice-rules.R
# Only the held-out figures of the chosen trees look at the test cases.
source("tools/setup.R")
choiceMain <- FALSE
choiceInstall <- FALSE
source("bench/choice.R")

tables <- list(paper = readRDS("bench/.cache/choice-paper-100.rds"),
               accuracy = readRDS("bench/.cache/choice-accuracy-30.rds"))
# the equal-prior rpart per accuracy.R set, from bench/accuracy.R's cache
equalPrior <- local({
  x <- do.call(rbind, lapply(list.files("bench/.cache", "^accuracy-.*-30-", full.names = TRUE), readRDS))
  x <- x[x$model == "rpart.eq", ]
  tapply(x$bacc, x$set, mean)
})
# the fan's kinds of trees before the backup of a single cue
adopted <- c("charged0.3", "path", "lookahead2", "lookahead3")
before <- lapply(tables, choiceRules, rule = todaysRule(adopted))

choiceRow <- function(label, rule, tabs = tables) {
  p <- choiceRules(tabs$paper, rule)
  a <- choiceRules(tabs$accuracy, rule)
  sets <- setdiff(names(a), "mean")
  change <- a[sets] - before$accuracy[sets]
  cat(sprintf("| %s | %s | %.4f | %.4f | %+.4f (%s) | %d |\n", label,
              paste(sprintf("%.4f", p[c("breast", "cmc", "dermatology", "heart", "voting")]), collapse = " | "),
              p[["mean"]], a[["mean"]], min(change), sets[which.min(change)],
              sum(a[names(equalPrior)] > equalPrior)))
}

# expectedGoal() of R/fan.R for the bacc goal without cue prices, its
# constants as arguments; `runs` shrinks each run of exits of one class
# (or, "class", all exits of a class) as one exit; `extra` errors more.
expected <- function(t, shrink = 8, optimism = 0.3, extra = 0, runs = "no") {
  pos <- t$exits[, 1L]
  size <- pos + t$exits[, 2L]
  share <- sum(pos) / sum(size)
  cls <- t$classes
  if (runs == "no") {
    gp <- pos
    gs <- size
    gc <- cls
  } else {
    group <- if (runs == "runs") cumsum(c(TRUE, diff(cls) != 0)) else cls
    gp <- tapply(pos, group, sum)
    gs <- tapply(size, group, sum)
    gc <- tapply(cls, group, `[`, 1L)
  }
  shrunk <- ifelse(gs > 0, gs * (gp + shrink * share) / (gs + shrink), 0)
  hi <- sum(shrunk[gc == 1]); fa <- sum((gs - shrunk)[gc == 1])
  mi <- sum(shrunk[gc == 0]); cr <- sum((gs - shrunk)[gc == 0])
  rest <- rev(cumsum(rev(size)))
  charge <- if (length(t$adaptive)) optimism * sum(sqrt(rest[t$adaptive])) else 0
  excess <- sqrt(pmax(t$logSets, 0)) - sqrt(log(7))
  if (length(excess) && any(excess > 0)) {
    at <- seq_along(t$logSets)
    n <- ifelse(at %in% t$adaptive, rest[at], rest[1L])
    charge <- charge + 0.3 * sum(sqrt(n) * pmax(excess, 0))
  }
  charge <- (charge + extra) / 2
  moved <- min(charge, hi); hi <- hi - moved; mi <- mi + moved
  moved <- min(charge, cr); cr <- cr - moved; fa <- fa + moved
  (hi / (hi + mi) + cr / (cr + fa)) / 2
}
# a table whose column `value` is f(tree, set) per row
revalue <- function(tab, f) {
  tab$value <- vapply(seq_len(nrow(tab)), function(i) f(tab$tree[[i]], tab$set[i]), 0)
  tab
}
both <- function(f) lapply(tables, revalue, f = f)
# the standard error of a tree's mean of sensitivity and specificity, from
# its training counts with half a case added to each
noise <- function(p) {
  P <- p$hi + p$mi
  N <- p$fa + p$cr
  s <- (p$hi + 0.5) / (P + 1)
  t <- (p$cr + 0.5) / (N + 1)
  sqrt(s * (1 - s) / P + t * (1 - t) / N) / 2
}
# today's choice, then among the trees within z of its noise the one `pick` gives
nearBest <- function(z, pick, kinds = adopted) function(p) {
  b <- todaysRule(kinds)(p)
  rows <- which(p$kind %in% kinds & p$value >= p$value[b] - z * noise(p)[b])
  out <- pick(p, rows, b)
  if (length(out) && !is.na(out)) out else b
}
bestOf <- function(p, rows) rows[which.max(p$value[rows])]
picks <- list(
  "the family's tree of most cues" = function(p, rows, b) {
    r <- rows[p$kind[rows] == "charged0.3"]
    if (!length(r) || max(p$cues[r]) <= p$cues[b]) return(b)
    bestOf(p, r[p$cues[r] == max(p$cues[r])])
  },
  "the family's best tree over a path's" = function(p, rows, b) {
    if (p$kind[b] == "charged0.3") return(b)
    bestOf(p, rows[p$kind[rows] == "charged0.3"])
  },
  "the best training bacc" = function(p, rows, b) rows[which.max(p$trainBacc[rows] + 1e-9 * p$value[rows])],
  "the tree of most cues" = function(p, rows, b) bestOf(p, rows[p$cues[rows] == max(p$cues[rows])]),
  "the family's best longer tree" = function(p, rows, b) bestOf(p, rows[p$kind[rows] == "charged0.3" & p$cues[rows] > p$cues[b]])
)
# a single cue of at most `errors` misses and false alarms per class gives
# way to the best family tree of 2 (to 1 + longer) cues within z of its
# noise (or, with `margin`, within that much)
backup <- function(z = 1, errors = 0.02, longer = 1, margin = NULL, kinds = adopted) function(p) {
  b <- todaysRule(kinds)(p)
  if (p$cues[b] != 1 || p$mi[b] > errors * (p$hi[b] + p$mi[b]) || p$fa[b] > errors * (p$fa[b] + p$cr[b])) return(b)
  width <- if (is.null(margin)) z * noise(p)[b] else margin
  r <- which(p$kind == "charged0.3" & p$cues %in% (1 + seq_len(longer)) & p$value >= p$value[b] - width)
  if (length(r)) bestOf(p, r) else b
}

# The fourth round's kinds: the charged family's predictors in other orders
# (kind "orders", key "orders <order> family m p"; order "1234" is the
# family's own). `keep(order, m, cues)` says which of those trees a rule
# may choose; trees of another order than the family's own are charged
# `a * sqrt(n)` errors more (n the known training cases).
withOrders <- function(keep, a = 0) lapply(tables, function(tab) {
  i <- which(tab$kind == "orders")
  order <- sub("^orders (\\d+) .*$", "\\1", tab$key[i])
  m <- as.integer(sub("^orders \\d+ family (\\d+) .*$", "\\1", tab$key[i]))
  own <- order %in% c("1234", "123", "12")
  tab$kind[i[!(own | keep(order, m, tab$cues[i]))]] <- "dropped"
  if (a > 0) {
    n <- tab$hi[i] + tab$fa[i] + tab$mi[i] + tab$cr[i]
    extra <- ifelse(own, 0, a * sqrt(n))
    tab$value[i] <- vapply(seq_along(i), function(j) expected(tab$tree[[i[j]]], extra = extra[j]), 0)
  }
  tab
})
orderKinds <- c("orders", "path", "lookahead2", "lookahead3")
swappedFirstTwo <- function(order, m, cues) order %in% c("2134", "213", "21")
# the order of the best tree on all the family's predictors, then that
# order's trees, the path and the lookahead paths by expected goal
byWholeOrder <- function(p) {
  o <- which(p$kind == "orders")
  if (!length(o)) return(backup()(p))
  order <- sub("^orders (\\d+) .*$", "\\1", p$key[o])
  m <- as.integer(sub("^orders \\d+ family (\\d+) .*$", "\\1", p$key[o]))
  full <- o[m == max(m)]
  best <- order[match(full[which.max(p$value[full])], o)]
  q <- p
  q$kind[c(o[order == best], which(p$kind %in% c("path", "lookahead2", "lookahead3")))] <- "chosen"
  todaysRule("chosen")(q)
}

round4 <- identical(Sys.getenv("CHOICE_ROUND"), "4")
if (sys.nframe() == 0L && round4) {
  choiceRow("before: the fan's rule with its backup", backup())
  choiceRow("family in every order of its 4 predictors", todaysRule(orderKinds), withOrders(function(...) TRUE))
  choiceRow("same, with the backup", backup(kinds = orderKinds), withOrders(function(...) TRUE))
  choiceRow("family in the order of its best tree of all 4 predictors", byWholeOrder, withOrders(function(...) TRUE))
  for (a in c(0.02, 0.05, 0.1, 0.15, 0.2)) {
    choiceRow(sprintf("every order, the other orders charged %.2f sqrt(n), backup", a), backup(kinds = orderKinds),
              withOrders(function(...) TRUE, a))
  }
  choiceRow("orders that keep the first predictor first, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) substr(order, 1, 1) == "1"))
  choiceRow("orders that keep the first two predictors, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) substr(order, 1, 2) == "12"))
  choiceRow("orders of the first three predictors, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) nchar(order) < 4 | substr(order, 4, 4) == "4"))
  choiceRow("one swap of neighbours, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) order %in% c("1243", "1324", "2134", "132", "213", "21")))
  choiceRow("first two swapped, backup", backup(kinds = orderKinds), withOrders(swappedFirstTwo))
  for (a in c(0.02, 0.05, 0.1, 0.15, 0.2)) {
    choiceRow(sprintf("first two swapped, charged %.2f sqrt(n), backup", a), backup(kinds = orderKinds),
              withOrders(swappedFirstTwo, a))
  }
  choiceRow("first two swapped, trees on 2 or more pairs, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) swappedFirstTwo(order) & m >= 2))
  for (a in c(0.03, 0.05, 0.1)) {
    choiceRow(sprintf("same, charged %.2f sqrt(n)", a), backup(kinds = orderKinds),
              withOrders(function(order, m, cues) swappedFirstTwo(order) & m >= 2, a))
  }
  choiceRow("first two swapped, trees on 3 or more pairs, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) swappedFirstTwo(order) & m >= 3))
  choiceRow("first two swapped, trees of 3 or more cues, backup", backup(kinds = orderKinds),
            withOrders(function(order, m, cues) swappedFirstTwo(order) & cues >= 3))
}

if (sys.nframe() == 0L && !round4) {
  choiceRow("before: best expected goal, charged family, path, lookahead 2nd and 3rd", todaysRule(adopted))
  for (o in c(0.2, 0.4, 0.5, 0.6, 0.8)) {
    choiceRow(sprintf("path charged %.1f sqrt(m) (0.3 today)", o), todaysRule(adopted),
              both(function(t, set) expected(t, optimism = o)))
  }
  predictors <- vapply(c(paperSets(), dataSets(), largeDataSets()), function(d) ncol(d$data) - 1, 0)
  for (a in c(0.15, 0.2, 0.25)) {
    choiceRow(sprintf("path charged %.2f sqrt(log(predictors)) sqrt(m)", a), todaysRule(adopted),
              both(function(t, set) expected(t, optimism = a * sqrt(log(max(2, predictors[[set]]))))))
  }
  for (s in c(2, 4, 12, 16, 24)) {
    choiceRow(sprintf("exits shrunk by %g cases (8 today)", s), todaysRule(adopted),
              both(function(t, set) expected(t, shrink = s)))
  }
  for (s in c(8, 16, 32)) {
    choiceRow(sprintf("each run of exits of one class shrunk as one exit, by %g", s), todaysRule(adopted),
              both(function(t, set) expected(t, shrink = s, runs = "runs")))
  }
  choiceRow("all exits of one class shrunk as one", todaysRule(adopted),
            both(function(t, set) expected(t, runs = "class")))
  for (z in c(0.25, 0.5, 1, 2)) for (name in names(picks)) {
    choiceRow(sprintf("within %g standard errors of the best: %s", z, name), nearBest(z, picks[[name]]))
  }
  for (pool in c(6, 10)) {
    g <- sprintf("greedy%d", pool)
    choiceRow(sprintf("family chosen pair by pair among %d, path, lookahead", pool),
              todaysRule(c(g, "path", "lookahead2", "lookahead3")))
    choiceRow("same, and the charged family", todaysRule(c(g, adopted)))
  }
  choiceRow("family chosen pair by pair among 6, alone", todaysRule("greedy6"))
  for (a in c(0.1, 0.2, 0.3, 0.5)) {
    charged <- lapply(tables, function(tab) {
      i <- which(tab$kind == "greedy6")
      n <- tab$hi[i] + tab$fa[i] + tab$mi[i] + tab$cr[i]
      steps <- vapply(tab$cues[i], function(m) if (m < 2) 0 else sum(sqrt(log(6 - seq_len(m - 1L)))), 0)
      tab$value[i] <- vapply(seq_along(i), function(j) expected(tab$tree[[i[j]]], extra = a * sqrt(n[j]) * steps[j]), 0)
      tab
    })
    choiceRow(sprintf("pair by pair among 6 charged %.1f sqrt(n log(left)) per step, and the charged family", a),
              todaysRule(c("greedy6", adopted)), charged)
  }
  for (s in c(2, 8)) {
    k <- c(sprintf("shrunk%g", s), sprintf("shrunk%g lookahead%d", s, 2:3))
    choiceRow(sprintf("paths whose cues are picked on exits shrunk by %g, charged family", s), todaysRule(c("charged0.3", k)))
    choiceRow(sprintf("those paths beside today's paths (shrunk by %g)", s), todaysRule(c(adopted, k)))
  }
  for (m in c(0.003, 0.005, 0.01)) for (e in c(0.01, 0.005, 0)) {
    choiceRow(sprintf("a single cue of at most %g errors per class: the best 2-cue family tree within %g", e, m),
              backup(errors = e, margin = m))
  }
  for (z in c(0.25, 0.5, 1, 2)) for (e in c(0.01, 0.02)) {
    choiceRow(sprintf("a single cue of at most %g errors per class: the best 2-cue family tree within %g standard errors", e, z),
              backup(z, e))
  }
  choiceRow("same, 0.01 errors, 1 standard error, a family tree of 2 or 3 cues", backup(1, 0.01, longer = 2))
}
