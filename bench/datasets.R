# The two-class data sets that ship with R and its recommended packages, used
# by the accuracy and growing benchmarks.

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

