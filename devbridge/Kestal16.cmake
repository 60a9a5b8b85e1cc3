# The Kestal16 family over its outside server.
target_sources(devbridge_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Chip.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Fit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Labels.cpp)
