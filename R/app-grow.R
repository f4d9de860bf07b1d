# What the app (fftApp()) computes from a choice of criterion, predictors and
# settings: the formula, the tree and the family, the tree chosen from the
# family, its figures on training and test cases, and what it downloads.
# Plain functions, called by the app's server and directly by the tests.

# A formula `response ~ p1 + p2 + ...` made of the columns' names as symbols,
# so that no text is ever parsed as R: a name such as "a b" or "x); q()" is
# just the name of a column.
appFormula <- function(response, predictors, env = baseenv()) {
  rhs <- Reduce(function(a, b) call("+", a, b), lapply(predictors, as.name))
  stats::as.formula(call("~", as.name(response), rhs), env = env)
}

# Reads the cue costs typed as "glu = 0.2, age = 1" (names of predictors
# and numbers, nothing else): a named numeric vector, or NULL for none.
appCueCosts <- function(text, predictors) {
  if (is.null(text) || !nzchar(trimws(text))) return(NULL)
  parts <- trimws(strsplit(text, "[,;\n]")[[1L]])
  parts <- parts[nzchar(parts)]
  m <- regmatches(parts, regexec("^`?([^=`]+?)`?\\s*=\\s*([0-9.eE+-]+)$", parts))
  bad <- lengths(m) == 0L
  if (any(bad)) {
    stop(sprintf("cue costs are written as name = number, separated by commas: '%s' is not",
                 parts[bad][1L]), call. = FALSE)
  }
  names <- trimws(vapply(m, `[`, "", 2L))
  values <- suppressWarnings(as.numeric(vapply(m, `[`, "", 3L)))
  unknown <- setdiff(names, predictors)
  if (length(unknown)) {
    stop(sprintf("cue costs: '%s' is not one of the chosen predictors", unknown[1L]), call. = FALSE)
  }
  if (anyNA(values) || any(values < 0)) {
    stop("cue costs must be numbers of at least 0", call. = FALSE)
  }
  stats::setNames(values, names)
}

# The settings of growTree() and growTrees() as the app's controls give
# them, checked: list(goal, sens.w, cost, cueCosts, maxCues, minExit,
# algorithm). A `minExit` of NA or NULL is the algorithm's default.
appSettings <- function(goal = "bacc", sens.w = 0.5, cost = c(hi = 0, fa = 1, mi = 1, cr = 0),
                        cueCosts = NULL, maxCues = 4, minExit = NULL, algorithm = "fan") {
  goal <- match.arg(goal, c("bacc", "acc", "wacc", "cost", "dprime"))
  algorithm <- match.arg(algorithm, c("fan", "dynamic", "static"))
  number <- function(x, what, low = -Inf, high = Inf) {
    if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < low || x > high) {
      stop(sprintf("%s must be a number from %s to %s", what, low, high), call. = FALSE)
    }
    x
  }
  sens.w <- number(sens.w, "the weight of sensitivity", 0, 1)
  cost <- vapply(c("hi", "fa", "mi", "cr"), function(k) number(cost[[k]], sprintf("the cost of %s",
    c(hi = "a hit", fa = "a false alarm", mi = "a miss", cr = "a correct rejection")[[k]]), 0), 0)
  maxCues <- number(maxCues, "the largest number of cues", 1, 10)
  if (length(minExit) && !is.na(minExit)) minExit <- number(minExit, "the fewest cases of an exit", 1)
  else minExit <- NULL
  list(goal = goal, sens.w = sens.w, cost = cost, cueCosts = cueCosts, maxCues = floor(maxCues),
       minExit = minExit, algorithm = algorithm)
}

# Evaluates expr, keeping its warnings: list(value, warnings).
appCollectWarnings <- function(expr) {
  warnings <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = unique(warnings))
}

# Grows the tree and the family of a choice (appCheckChoice()) and settings
# (appSettings()) on `cases`: list(tree, family, formula, cases, notes).
# `progress` is called with a share done and a word of what is being done.
appGrow <- function(cases, choice, settings, progress = function(share, what) NULL) {
  data <- appCriterionData(cases, choice$response, choice$positive)
  formula <- appFormula(choice$response, choice$predictors)
  s <- settings
  progress(0.1, "growing the tree")
  grown <- appCollectWarnings(growTree(formula, data, algorithm = s$algorithm, maxCues = s$maxCues,
                                       goal = s$goal, sens.w = s$sens.w, cost = s$cost,
                                       positive = choice$positive, minExit = s$minExit,
                                       cueCosts = s$cueCosts))
  progress(0.6, "growing the family of trees")
  family <- appCollectWarnings(growTrees(formula, data, maxCues = s$maxCues, goal = s$goal,
                                         sens.w = s$sens.w, cost = s$cost,
                                         positive = choice$positive, minExit = s$minExit,
                                         cueCosts = s$cueCosts))
  progress(1, "done")
  list(tree = grown$value, family = family$value, formula = formula, cases = data,
       notes = unique(c(choice$notes, grown$warnings, family$warnings)))
}

# The labels of the trees to choose from: the grown tree, then the family's.
appTreeChoices <- function(family) {
  s <- family$stats
  labels <- sprintf("Family tree %d: sens %.2f, spec %.2f%s", s$tree, s$sens, s$spec,
                    ifelse(s$tree == family$best, " (best of the family)", ""))
  stats::setNames(c("grown", as.character(s$tree)), c("The grown tree", labels))
}

# The tree of a choice of appTreeChoices(): "grown" or a family tree's number.
appChosenTree <- function(grown, which) {
  if (is.null(which) || identical(which, "grown")) return(grown$tree)
  grown$family[[as.integer(which)]]
}

# The number of the family's tree nearest to a click at (x, y) in ROC space
# (false alarm rate, hit rate), or NULL when none is within `within`.
appNearestTree <- function(family, x, y, within = 0.06) {
  if (is.null(x) || is.null(y)) return(NULL)
  s <- family$stats
  d <- sqrt((1 - s$spec - x)^2 + (s$sens - y)^2)
  if (!length(d) || min(d) > within) return(NULL)
  s$tree[which.min(d)]
}

# The number of the family's tree that is `tree`, or NULL.
appFamilyIndex <- function(family, tree) {
  if (is.null(tree)) return(NULL)
  same <- which(vapply(family$trees, identical, logical(1), tree))
  if (length(same)) same[1L] else NULL
}

# The figures of a tree on its training cases and, when given, on test
# cases: one row each.
appStatsTable <- function(tree, test = NULL) {
  pick <- c("n", "hi", "fa", "mi", "cr", "sens", "spec", "bacc", "acc", "wacc", "dprime",
            "cost", "mcu", "pci")
  rows <- list(cbind(cases = "training", summary(tree)$stats[pick]))
  if (!is.null(test)) rows[[2L]] <- cbind(cases = "test", summary(scoreTree(tree, test))$stats[pick])
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# The tree as its sentences, one a line.
appTreeText <- function(tree) paste(describeTree(tree), collapse = "\n")

# The SQL engines the app writes for: their labels and what treeSQL()
# quotes for.
appEngines <- c("Standard SQL" = "standard", "SQLite" = "sqlite", "PostgreSQL" = "postgres")

# PostgreSQL's quoting without a server: names in double quotes and strings
# in single quotes, as in standard SQL (DBI's methods for any connection),
# and logical values as TRUE and FALSE, which PostgreSQL compares with a
# boolean column where standard SQL's 1 and 0 are refused.
methods::setClass("zorozePostgresQuoting", contains = "DBIConnection",
                  slots = c(engine = "character"), prototype = list(engine = "postgres"))

#' @importFrom DBI dbQuoteLiteral
NULL

methods::setMethod("dbQuoteLiteral", "zorozePostgresQuoting", function(conn, x, ...) {
  if (!is.logical(x)) return(methods::callNextMethod())
  DBI::SQL(ifelse(is.na(x), "NULL", ifelse(x, "TRUE", "FALSE")))
})

# A query that gives each row of `table` the class the tree predicts, as
# a column `prediction`, in the SQL of an engine of appEngines. The table's
# name is quoted by the engine's rules, as every name and label of the
# tree is by treeSQL(), so no text typed in the app changes the query.
appTreeQuery <- function(tree, engine = "standard", table = "cases") {
  engine <- match.arg(engine, unname(appEngines))
  if (!is.character(table) || length(table) != 1L || is.na(table) || !nzchar(table)) {
    stop("give the name of the table to query", call. = FALSE)
  }
  con <- switch(engine,
    standard = NULL,
    sqlite = {
      if (!hasPackage("RSQLite")) stop("SQL for SQLite needs the package RSQLite", call. = FALSE)
      DBI::dbConnect(RSQLite::SQLite(), ":memory:")
    },
    postgres = methods::new("zorozePostgresQuoting"))
  if (engine == "sqlite") on.exit(DBI::dbDisconnect(con))
  con <- if (engine == "standard") NULL else con
  expression <- treeSQL(tree, con, table = table)
  quote <- sqlQuoting(con)
  name <- quote$name(table)
  predicted <- quote$name("prediction")
  paste0("-- ", paste(describeTree(tree), collapse = "\n-- "), "\n",
         "SELECT ", name, ".*, ", expression, " AS ", predicted, "\nFROM ", name, ";\n")
}

# Draws one of the app's plots of a grown result on the current device:
# "tree" (the chosen tree, with the test cases when given), "family" or
# "cues" (which returns the cues' figures of plotCues()).
appDrawPlot <- function(kind, grown, tree, test = NULL, cex = 1) {
  switch(kind,
    tree = graphics::plot(tree, newdata = test, cex = cex),
    family = {
      graphics::plot(grown$family, newdata = test, cex = cex)
      # the tree shown everywhere, when it is one of the family's, in the
      # ROC panel the plot leaves current
      shown <- appFamilyIndex(grown$family, tree)
      if (!is.null(shown)) {
        s <- grown$family$stats[shown, ]
        graphics::points(1 - s$spec, s$sens, pch = 21, cex = 3.2 * cex, lwd = 3, col = "#D55E00")
      }
    },
    cues = {
      goal <- tree@goal
      if (!goal %in% c("bacc", "acc", "wacc", "cost")) goal <- "bacc"
      return(invisible(plotCues(grown$formula, grown$cases, newdata = test, goal = goal,
                                sens.w = tree@sens.w, cost = tree@cost,
                                positive = tree@criterion@positive, cex = cex)))
    })
  invisible()
}

# The plan of future the app replaced, to put back when it stops.
appPlan <- new.env(parent = emptyenv())

appRestorePlan <- function() {
  if (!is.null(appPlan$old)) {
    future::plan(appPlan$old)
    appPlan$old <- NULL
  }
}

# Whether cases of `rows` rows grow in the background: from the option
# zoroze.app.backgroundRows (20,000) up, when future and promises are there.
appInBackground <- function(rows) {
  rows >= getOption("zoroze.app.backgroundRows", 20000) && hasPackage("future") &&
    hasPackage("promises")
}

# Grows in a background R process (a future), with a progress bar in the
# page of `session`; calls done(result) or failed(message) when it ends.
# Where future's plan is sequential, two background processes serve it.
appGrowLater <- function(cases, choice, settings, session, done, failed) {
  if (inherits(future::plan(), "sequential")) {
    old <- future::plan(future::multisession, workers = 2L)
    # the session's plan again (and the background processes ended) when the app stops
    if (is.null(appPlan$old)) appPlan$old <- old
  }
  progress <- shiny::Progress$new(session, min = 0, max = 1)
  progress$set(value = 0.3, message = "Growing",
               detail = sprintf("%s cases, in the background", format(nrow(cases), big.mark = ",")))
  # the call holds the function itself, which names the package it comes from
  call <- as.call(list(appGrow, quote(cases), quote(choice), quote(settings)))
  work <- promises::as.promise(future::future(
    call, substitute = FALSE,
    globals = list(cases = cases, choice = choice, settings = settings),
    packages = "zoroze", seed = NULL))
  promises::then(work,
                 onFulfilled = function(result) {
                   progress$close()
                   done(result)
                 },
                 onRejected = function(e) {
                   progress$close()
                   failed(conditionMessage(e))
                 })
  invisible()
}
