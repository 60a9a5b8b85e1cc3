# The Kestal16 family over its outside server.
set(KESTAL16_FAMILY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Chip.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Fit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Labels.cpp)
if(TARGET devbridge_core)
  target_sources(devbridge_core PRIVATE ${KESTAL16_FAMILY_SOURCES})
else()
  # Until the facade core is here only the server binding builds.
  vt_core_library(devbridge_core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/UKestal16Server.cpp
    PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    LIBS devbridge_api vt_platform)
  set(KESTAL16_BINDING_ONLY ON CACHE INTERNAL "")
endif()
