#' @include predict.R model-frame.R
NULL

# partykit's as.party() for a tree: the cues as a chain of binary splits,
# registered with partykit when it is loaded (registerExtensions() in
# tidiers.R), so zoroze does not depend on it.

#' A fast-and-frugal tree as a partykit party
#'
#' `partykit::as.party()` turns a tree into a `party` whose nodes follow
#' the cues: at each level a split on the cue's variable, one kid the exit (a
#' terminal node) and the other the next level; the last level's kids are
#' its exit and the default exit. A numeric or time threshold is a split at
#' the threshold (`"<="` cues take the values up to it, `">="` cues the
#' values from it), a cue on levels a split by level. Each terminal node
#' keeps its exit class (in its `info`, as `exit`, with the exit `level`, 0
#' for the default) and the training cases that left there (`fitted`, with
#' their true classes and weights), so the party prints and plots as any
#' `constparty` with the true class distribution at each exit. Printed, a
#' terminal node shows its exit class, with as error the share of its
#' training cases of the other class.
#'
#' The result has class `fftparty` before `constparty`: `predict(party,
#' newdata)` gives each case its exit's class, which is what the tree
#' predicts even where that class is not the majority of the exit's training
#' cases (a constparty would give the majority); `type = "prob"` and `type =
#' "node"` are those of a constparty (the share of each class among the
#' exit's weighted training cases, as `predict(tree, type = "prob")`, and
#' the node ids).
#'
#' `predict()` of the party first computes the cues' variables from
#' `newdata` as the tree does (`log(glu)` from `glu`, an interaction from its
#' parts; the tree is kept in the party's `info`), in the types of the
#' party's data: text and logical columns as factors of the training
#' levels, integers as doubles, time differences in the training units. The
#' routing of the cases is then partykit's own, by the party's splits.
#'
#' A missing value is never taken by a cue, so every split sends missing
#' values on to the next level, as the tree does (partykit would otherwise
#' send them at random to either kid). This goes through partykit's random
#' choice with all the weight on one kid, so it draws random numbers without
#' changing the result. A level of new data that the training data did not
#' have is read as missing, and so passed on too, as by the tree (which
#' warns about it). A tree whose cues test interactions has no model formula
#' in the party (no model frame holds an interaction as one column).
#'
#' @param obj An `fftree`.
#' @param data The training data, from which the party's data (the columns
#'   the cues test, computed as growing computed them) are taken; by default
#'   rebuilt from the growing call as [model.frame()][fftree-methods] does.
#'   Must hold the training cases in the same order.
#' @param ... Unused.
#' @param party,id,newdata,type For the `predict_party()` method that
#'   [predict()] of a party calls: the party, the terminal node ids, the new
#'   data and the type of prediction.
#' @return A `party` of class `c("fftparty", "constparty", "party")`.
#' @examples
#' if (requireNamespace("partykit", quietly = TRUE)) {
#'   tree <- growTree(type ~ ., MASS::Pima.tr)
#'   party <- partykit::as.party(tree)
#'   party
#'   table(predict(party, MASS::Pima.te), predict(tree, MASS::Pima.te))
#' }
#' @name as.party.fftree
NULL

#' @rdname as.party.fftree
as.party.fftree <- function(obj, data = NULL, ...) {
  checkDots(..., fun = "as.party")
  checkStatsOfCues(obj)  # its nodes hold the training exits
  tree <- obj
  cues <- if (isConstantTree(tree@vostcues)) list() else tree@vostcues
  n <- length(tree@criterion@result)
  if (is.null(data)) {
    mf <- tryCatch(model.frame.fftree(tree), error = function(e) {
      stop(sprintf("as.party() needs the training data: %s; give it as 'data'",
                   conditionMessage(e)), call. = FALSE)
    })
    columns <- frameColumns(tree, cues, mf)
  } else {
    checkNewdata(data)
    if (nrow(data) != n) {
      stop(sprintf("'data' has %d cases, but the tree was grown on %d", nrow(data), n),
           call. = FALSE)
    }
    columns <- if (length(cues)) predictorFrame(tree, data) else asFrame(list(), data)
  }
  frame <- partyFrame(cues, columns)
  classes <- treeClasses(tree)
  exitClass <- function(pred) className(tree@criterion, pred)
  nextId <- 0L
  terminalOf <- integer(length(cues) + 1L)  # node id per exit level, the default first
  terminal <- function(level, pred) {
    nextId <<- nextId + 1L
    terminalOf[level + 1L] <<- nextId
    partykit::partynode(nextId, info = list(exit = exitClass(pred), level = level))
  }
  chain <- function(level) {
    if (level > length(cues)) return(terminal(0L, defaultPred(tree@vostcues)))
    k <- cues[[level]]
    nextId <<- nextId + 1L
    id <- nextId
    way <- partySplitOf(k, match(k@name, names(frame)), frame[[k@name]])
    exit <- function() terminal(level, k@pred)
    kids <- if (way$exitKid == 1L) {
      first <- exit()
      list(first, chain(level + 1L))
    } else {
      first <- chain(level + 1L)
      list(first, exit())
    }
    partykit::partynode(id, split = way$split, kids = kids)
  }
  node <- if (length(cues)) chain(1L) else terminal(0L, constantPred(tree@vostcues))
  y <- tree@criterion@result
  response <- factor(ifelse(y, tree@criterion@positive, tree@criterion@negative),
                     levels = classes)
  exits <- if (length(cues)) terminalOf[as.integer(tree@predictedBy) + 1L] else rep(1L, n)
  fitted <- data.frame(`(fitted)` = exits,
                       `(response)` = response, check.names = FALSE)
  if (hasWeights(tree) && length(tree@weights)) fitted[["(weights)"]] <- tree@weights
  party <- partykit::party(node, data = frame, fitted = fitted,
                           terms = partyTerms(tree, cues),
                           info = list(method = "zoroze fast-and-frugal tree", call = tree@call,
                                       tree = tree))
  class(party) <- c("fftparty", "constparty", "party")
  party
}

#' @rdname as.party.fftree
#' @param object An `fftparty`.
#' @export
predict.fftparty <- function(object, newdata = NULL, ...) {
  if (!is.null(newdata)) newdata <- partyNewdata(object, newdata)
  NextMethod()
}

#' @rdname as.party.fftree
#' @param x An `fftparty`.
#' @export
print.fftparty <- function(x, ...) {
  # a constparty prints each node's majority class: print the exit's class,
  # and as its error the share of the node's training cases of the other
  simple <- partykit::as.simpleparty(x)
  exits <- partyExits(x)
  nodes <- as.list(simple$node)
  for (i in seq_along(nodes)) {
    id <- as.character(nodes[[i]]$id)
    if (is.na(exits[id])) next
    info <- nodes[[i]]$info
    shown <- info$prediction
    info$prediction <- if (is.factor(shown)) {
      factor(exits[[id]], levels = levels(shown), ordered = is.ordered(shown))
    } else {
      exits[[id]]
    }
    dist <- info$distribution
    if (length(dist) && sum(dist) > 0) {
      info$error <- c(`%` = 100 * (1 - dist[[exits[[id]]]] / sum(dist)))
    }
    nodes[[i]]$info <- info
  }
  simple$node <- partykit::as.partynode(nodes)
  # without terms (cues on interactions) partykit's header cannot be written
  if (is.null(x$terms) && !"header" %in% ...names()) print(simple, header = FALSE, ...) else print(simple, ...)
  invisible(x)
}

# The exit class of each terminal node of an fftparty, named by node id.
partyExits <- function(party) {
  terminals <- partykit::nodeids(party, terminal = TRUE)
  exits <- unlist(partykit::nodeapply(party, ids = terminals,
                                      FUN = function(n) partykit::info_node(n)$exit))
  stats::setNames(unname(exits), terminals)
}

#' @rdname as.party.fftree
predict_party.fftparty <- function(party, id, newdata = NULL, type = "response", ...) {
  if (!identical(type, "response")) return(NextMethod())
  exits <- partyExits(party)
  classes <- levels(party$fitted[["(response)"]])
  out <- factor(unname(exits[as.character(id)]), levels = classes)
  names(out) <- if (is.null(newdata)) names(party)[id] else rownames(newdata)
  out
}

# The split of cue `k` on the column `x`, the party's variable `varid`, and
# which kid (1 or 2) is the exit. Missing values go to the other kid, the
# next level, unless the cue takes them: then to the exit.
partySplitOf <- function(k, varid, x) {
  out <- rangeSplitOf(k, varid, x)
  if (cueTakesMissing(k)) out$split$prob <- probTowards(out$exitKid)
  out
}

rangeSplitOf <- function(k, varid, x) {
  if (k@kind %in% thresholdKinds && k@test == "==") {
    stop(sprintf("as.party() cannot split on the cue '%s': a split takes ranges of numbers, not one",
                 cueCondition(k)), call. = FALSE)
  }
  if (k@kind %in% thresholdKinds) {
    # "<=": kid 1 holds x <= split; ">=": with right = FALSE kid 2 holds x >= split
    exitKid <- if (k@test == "<=") 1L else 2L
    split <- partykit::partysplit(varid, breaks = k@split, right = k@test == "<=",
                                  prob = probTowards(3L - exitKid))
    return(list(split = split, exitKid = exitKid))
  }
  lev <- levels(x)
  taken <- if (k@kind == "ordered" && k@test == "<=") {
    seq_along(lev) <= k@split
  } else if (k@kind == "ordered" && k@test == ">=") {
    seq_along(lev) >= k@split
  } else {
    lev %in% k@label | (is.na(lev) & anyNA(k@label))
  }
  split <- partykit::partysplit(varid, index = ifelse(taken, 1L, 2L), prob = probTowards(2L))
  list(split = split, exitKid = 1L)
}

# New data with the party's columns in the party's types, so that partykit
# splits them as it split the training data: the cues' variables computed
# from the original columns as the tree computes them (log(glu), a:b); text
# and logical columns, and factors of other levels, as factors of the
# training levels, a level the training data did not have missing (which
# every split passes on, as the tree does, since no cue takes it).
partyNewdata <- function(party, newdata) {
  checkNewdata(newdata)
  train <- party$data
  tree <- party$info$tree
  frame <- if (length(train) && !is.null(tree)) predictorFrame(tree, newdata) else newdata
  out <- newdata
  for (name in names(train)) {
    x <- frame[[name]]
    if (is.null(x)) stop(sprintf("variable '%s' is not in 'newdata'", name), call. = FALSE)
    model <- train[[name]]
    if (is.factor(model) && !identical(levels(x), levels(model))) {
      x <- factor(as.character(x), levels = levels(model), ordered = is.ordered(model))
    } else if (inherits(model, "difftime") && inherits(x, "difftime")) {
      units(x) <- units(model)
    } else if (is.double(model) && !is.object(model) && is.numeric(x) && !is.object(x)) {
      x <- as.double(x)
    }
    out[[name]] <- x
  }
  out
}

probTowards <- function(kid) if (kid == 1L) c(1, 0) else c(0, 1)

# The columns the cues test, with text and logical columns as factors (partykit splits on factor codes)
# and integers as doubles.
partyFrame <- function(cues, frame) {
  for (name in names(frame)) {
    x <- frame[[name]]
    if (is.character(x)) {
      labels <- unlist(lapply(cues, function(k) if (k@name == name) k@label))
      frame[[name]] <- factor(x, levels = sort(unique(c(x[!is.na(x)], labels[!is.na(labels)]))))
    } else if (is.logical(x)) {
      frame[[name]] <- factor(x, levels = c("FALSE", "TRUE"))
    } else if (is.integer(x) && !is.object(x)) {
      # new data may hold the numbers as doubles: partykit wants the same class
      frame[[name]] <- as.double(x)
    }
  }
  frame
}

# The columns the cues test, taken from the tree's model frame `mf` (in
# which a transformed variable is a column of its own), an interaction
# joined from its parts as growing joined it.
frameColumns <- function(tree, cues, mf) {
  needed <- unique(vapply(cues, function(k) k@name, ""))
  terms <- tree@terms
  out <- lapply(needed, function(name) {
    if (!is.null(mf[[name]])) return(plainColumn(mf[[name]], name))
    parts <- names(mf)[variablePositions(terms, name)]
    interactionColumn(lapply(parts, function(p) plainColumn(mf[[p]], p)), name)
  })
  asFrame(stats::setNames(out, needed), mf)
}

# Terms of the cues' variables, with which partykit computes them from new
# data that holds the original columns; none when a cue tests an
# interaction, which no model frame holds as one column.
partyTerms <- function(tree, cues) {
  if (!length(cues)) return(NULL)
  names <- unique(vapply(cues, function(k) k@name, ""))
  vars <- lapply(names, cueVariable, tree = tree)
  if (any(vapply(vars, function(v) is.call(v) && identical(v[[1L]], as.name(":")), logical(1)))) {
    return(NULL)
  }
  env <- if (is.null(tree@terms)) globalenv() else environment(tree@terms)
  stats::terms(stats::as.formula(call("~", Reduce(function(a, b) call("+", a, b), vars)),
                                 env = env))
}
