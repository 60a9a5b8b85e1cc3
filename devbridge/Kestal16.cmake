# Binding to the outside Kestal16 server.
vt_core_library(devbridge_kestal16
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Server.cpp
  PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
  LIBS devbridge_api vt_platform)
