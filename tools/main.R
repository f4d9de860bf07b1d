# The main job: grows a fast-and-frugal tree on MASS::Pima.tr, prints it, its
# summary and its sentences, scores it on MASS::Pima.te beside logistic
# regression and rpart, grows the family of trees along the trade-off of
# sensitivity and specificity, and writes three plots to out/: the tree
# diagram, the best single cues and the family in ROC space.
source("tools/setup.R")
ensurePackages(c("MASS", "rpart"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))

train <- MASS::Pima.tr
test <- MASS::Pima.te

tree <- growTree(type ~ ., train, positive = "Yes", maxCues = 4)
print(tree)
cat("\n")
print(summary(tree))
cat("\nIn words:\n")
writeLines(paste(" ", describeTree(tree)))
cat("\nAs SQL:\n")
writeLines(paste(" ", treeSQL(tree)))

logit <- stats::glm(type ~ ., family = stats::binomial, data = train)
logitClass <- ifelse(stats::predict(logit, test, type = "response") > 0.5, "Yes", "No")
cart <- rpart::rpart(type ~ ., data = train)
cartClass <- stats::predict(cart, test, type = "class")

fam <- growTrees(type ~ ., train, positive = "Yes", maxCues = 4)
cat("\nThe family of trees on the training cases:\n")
print(fam)
best <- fam[[fam$best]]

logitStats <- classStats(test$type, logitClass, positive = "Yes")
cartStats <- classStats(test$type, cartClass, positive = "Yes")
compare <- rbind(
  cbind(model = "zoroze tree", summary(scoreTree(tree, test))$stats[names(logitStats)]),
  cbind(model = "zoroze family, best", summary(scoreTree(best, test))$stats[names(logitStats)]),
  cbind(model = "glm (logistic)", logitStats),
  cbind(model = "rpart", cartStats)
)
cols <- c("model", "n", "hi", "fa", "mi", "cr", "sens", "spec", "ppv", "npv", "acc", "bacc",
          "mcu")
shown <- compare[cols]
shown[-1] <- lapply(shown[-1], function(v) round(v, 3))
cat("\nTest statistics on MASS::Pima.te:\n")
print(shown, row.names = FALSE)

dir.create("out", showWarnings = FALSE)
plots <- list(
  "pima-tree.png" = function() plot(tree, newdata = test, reference = list(glm = logitStats)),
  "pima-cues.png" = function() plotCues(type ~ ., train, newdata = test),
  "pima-family.png" = function() {
    plot(fam, newdata = test,
         others = list(glm = c(sens = logitStats$sens, spec = logitStats$spec),
                       rpart = c(sens = cartStats$sens, spec = cartStats$spec)))
  }
)
cat("\n")
for (name in names(plots)) {
  file <- file.path("out", name)
  grDevices::png(file, width = 800, height = 600)
  plots[[name]]()
  invisible(grDevices::dev.off())
  # an absolute path only once the file exists
  cat("Plot written to", normalizePath(file), "\n")
}
