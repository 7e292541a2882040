# Read by cpack before it packages anything, in a build that carries the demonstration firmware
# image without having been asked to package it: an instrument must never get that image.
message(NOTICE "
This tree carries the DEMONSTRATION firmware image in src/firmware/image/, made for the
simulator. It must never be installed on an instrument, so it is not packaged as tmv540-update.
- To package the real firmware, copy its eight files TMV54001.bin to TMV54008.bin into
  src/firmware/image/ and run scripts/package.sh again.
- To package the demonstration anyway, as tmv540-update-demo for the simulator, run
  scripts/package.sh --demonstration
  (or configure your own build with -DTMV_DEMONSTRATION_PACKAGE=ON before running cpack).
")
message(FATAL_ERROR "No package made: the demonstration firmware image was not asked for.")
