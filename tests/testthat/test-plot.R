test_that("plotting to a file works for small and long trees", {
  d <- MASS::Pima.tr
  for (k in c(0, 1, 8)) {
    tree <- if (k == 0) fftree(criterion(d$type)) else growTree(type ~ ., d, maxCues = k)
    file <- tempfile(fileext = ".png")
    grDevices::png(file, width = 800, height = 600)
    expect_invisible(plot(tree))
    grDevices::dev.off()
    expect_gt(file.size(file), 1000)
  }
})
