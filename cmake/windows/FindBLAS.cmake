# The cross-built reference BLAS of cmake/windows.cmake (BLAS_LIBRARIES is set there).
set(BLAS_FOUND TRUE)
if(NOT TARGET BLAS::BLAS)
  add_library(BLAS::BLAS INTERFACE IMPORTED)
  set_target_properties(BLAS::BLAS PROPERTIES INTERFACE_LINK_LIBRARIES "${BLAS_LIBRARIES}")
endif()
