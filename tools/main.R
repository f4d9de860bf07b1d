# The main job: grows a fast-and-frugal tree on MASS::Pima.tr, prints it and
# its summary, scores it on MASS::Pima.te beside logistic regression and
# rpart, and writes the tree's plot to a PNG.
source("tools/setup.R")
ensurePackages(c("Rcpp", "MASS", "rpart"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))

train <- MASS::Pima.tr
test <- MASS::Pima.te

tree <- growTree(type ~ ., train, positive = "Yes", maxCues = 4)
print(tree)
cat("\n")
print(summary(tree))

logit <- stats::glm(type ~ ., family = stats::binomial, data = train)
logitClass <- ifelse(stats::predict(logit, test, type = "response") > 0.5, "Yes", "No")
cart <- rpart::rpart(type ~ ., data = train)
cartClass <- stats::predict(cart, test, type = "class")

compare <- rbind(
  cbind(model = "zoroze tree", summary(scoreTree(tree, test))$stats),
  cbind(model = "glm (logistic)", classStats(test$type, logitClass, positive = "Yes")),
  cbind(model = "rpart", classStats(test$type, cartClass, positive = "Yes"))
)
cols <- c("model", "n", "hi", "fa", "mi", "cr", "sens", "spec", "ppv", "npv", "acc", "bacc",
          "mcu")
shown <- compare[cols]
shown[-1] <- lapply(shown[-1], function(v) round(v, 3))
cat("\nTest statistics on MASS::Pima.te:\n")
print(shown, row.names = FALSE)

dir.create("out", showWarnings = FALSE)
png <- file.path("out", "pima-tree.png")
grDevices::png(png, width = 800, height = 600)
plot(tree)
invisible(grDevices::dev.off())
# an absolute path only once the file exists
cat("\nPlot of the tree written to", normalizePath(png), "\n")
