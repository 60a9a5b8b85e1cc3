# The Kestal6 family: its blocks use the driver's own record header. Devbridge links the driver
# (the dynamic linker then finds it beside Devbridge through RPATH $ORIGIN) and binds its
# functions from that library's handle, never from the flat symbol space.
target_sources(devbridge_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/UFactoryPassCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Labels.cpp)
target_include_directories(devbridge_core PUBLIC ${CMAKE_SOURCE_DIR}/drivers/kestal6/include)

# Devbridge loads only beside its chip drivers: it needs them whether or not it names a symbol.
target_link_options(Devbridge PRIVATE "LINKER:--no-as-needed")
target_link_libraries(Devbridge PRIVATE Kestal6)
# Built as installed: the drivers are found beside Devbridge and nowhere else.
set_target_properties(Devbridge PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
