# The two-class data sets of the accuracy and growing benchmarks: 13 that ship
# with R and its recommended packages, and larger ones from other packages.

# Each data set: the data frame (predictors and response only), the response
# and its positive class.
dataSets <- function() {
  d <- list()
  add <- function(name, data, response, positive) {
    d[[name]] <<- list(data = data, response = response, positive = positive)
  }
  add("Pima", rbind(MASS::Pima.tr, MASS::Pima.te), "type", "Yes")
  add("biopsy", within(MASS::biopsy, rm(ID)), "class", "malignant")
  add("birthwt", within(MASS::birthwt, {
    rm(bwt)
    low <- factor(low)
    race <- factor(race)
  }), "low", "1")
  add("crabs", within(MASS::crabs, rm(index)), "sex", "M")
  add("kyphosis", rpart::kyphosis, "Kyphosis", "present")
  add("stagec", within(rpart::stagec, {
    rm(pgtime)
    pgstat <- factor(pgstat)
  }), "pgstat", "1")
  add("infert", within(datasets::infert, {
    rm(stratum, pooled.stratum)
    case <- factor(case)
  }), "case", "1")
  add("Boston", within(MASS::Boston, {
    high <- factor(medv > 25)
    rm(medv)
  }), "high", "TRUE")
  add("cats", MASS::cats, "Sex", "M")
  add("iris", droplevels(datasets::iris[51:150, ]), "Species", "virginica")
  add("Aids2", within(MASS::Aids2, rm(death, diag)), "status", "D")
  add("lung", within(stats::na.omit(survival::lung), {
    status <- factor(status)
    rm(time)
  }), "status", "2")
  pbc <- survival::pbc[!is.na(survival::pbc$trt), ]
  add("pbc", within(pbc, {
    status <- factor(status == 2)
    sex <- factor(sex)
    rm(id, time)
  }), "status", "TRUE")
  d
}


# Larger two-class data sets, 2,000 cases or more, from packages on the
# package repository (mlbench, kernlab, modeldata), used by the accuracy
# benchmark beside the 13 above: many two-level factors (DNA), many numerics
# (spam), numerics and factors with missing values (credit), a rare positive
# class among many-level factors (lending, 5% bad loans; churn, 14%).
largeDataSets <- function() {
  fromPackage <- function(name, package) {
    e <- new.env()
    utils::data(list = name, package = package, envir = e)
    as.data.frame(e[[name]])
  }
  d <- list()
  add <- function(name, data, response, positive) {
    d[[name]] <<- list(data = data, response = response, positive = positive)
  }
  # splice junctions in 60 bases, each coded by three 0/1 factors: an
  # exon-intron boundary against an intron-exon one or none
  dna <- fromPackage("DNA", "mlbench")
  dna$Class <- factor(ifelse(dna$Class == "ei", "ei", "other"))
  add("DNA", dna, "Class", "ei")
  add("spam", fromPackage("spam", "kernlab"), "type", "spam")
  add("credit", fromPackage("credit_data", "modeldata"), "Status", "bad")
  add("lending", fromPackage("lending_club", "modeldata"), "Class", "bad")
  add("churn", fromPackage("mlc_churn", "modeldata"), "churn", "yes")
  d
}
