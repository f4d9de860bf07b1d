# The five UCI data sets of the published fast-and-frugal tree simulation
# that ship in R packages (mlbench, multimix, ICGE, kmed), prepared as that
# simulation describes them: cases with a missing numeric value dropped, a
# missing categorical value kept as a level "?" of its own. Used by
# bench/paper.R; the packages must be installed.

# The published held-out balanced accuracies (read off the paper's figure to
# about 0.001) and the number of cases it reports.
paperPublished <- data.frame(
  row.names = c("breast", "cmc", "dermatology", "heart", "voting"),
  n = c(683, 1473, 358, 297, 435),
  fft = c(0.937, 0.613, 0.992, 0.775, 0.916),
  cart = c(0.936, 0.583, 0.976, 0.764, 0.955),
  lr = c(0.960, 0.555, 0.993, 0.807, 0.921),
  rf = c(0.968, 0.590, 0.996, 0.811, 0.959)
)

# Each data set: the data frame (predictors and response only), the response
# and its positive class.
paperSets <- function() {
  d <- list()
  add <- function(name, data, response, positive) {
    d[[name]] <<- list(data = data, response = response, positive = positive)
  }
  fromPackage <- function(name, package) {
    e <- new.env()
    utils::data(list = name, package = package, envir = e)
    e[[name]]
  }

  # the nine cytological scores as the integers 1 to 10
  breast <- fromPackage("BreastCancer", "mlbench")
  breast$Id <- NULL
  scores <- setdiff(names(breast), "Class")
  breast[scores] <- lapply(breast[scores], function(x) as.integer(as.character(x)))
  add("breast", stats::na.omit(breast), "Class", "malignant")

  # short-term contraception against long-term or none; the levels of
  # education and of the standard of living as 1 to 4
  cmc <- fromPackage("cmc.df", "multimix")
  for (v in c("edu", "eduh", "sol")) cmc[[v]] <- as.integer(cmc[[v]])
  cmc$method <- factor(ifelse(cmc$method == "Short.term", "short", "other"))
  add("cmc", cmc, "method", "short")

  # psoriasis (class 1) against the five other diseases; 8 cases lack age
  derm <- as.data.frame(fromPackage("dermatology", "ICGE"))
  derm$disease <- factor(ifelse(derm$disease == 1, "psoriasis", "other"))
  add("dermatology", stats::na.omit(derm), "disease", "psoriasis")

  # any narrowing of the vessels (class 1 to 4) is disease
  heart <- fromPackage("heart", "kmed")
  heart$class <- factor(ifelse(heart$class > 0, "disease", "healthy"))
  add("heart", stats::na.omit(heart), "class", "disease")

  # a missing vote is the level "?"
  votes <- fromPackage("HouseVotes84", "mlbench")
  issues <- setdiff(names(votes), "Class")
  votes[issues] <- lapply(votes[issues], function(x) {
    x <- as.character(x)
    x[is.na(x)] <- "?"
    factor(x)
  })
  add("voting", votes, "Class", "republican")
  d
}
