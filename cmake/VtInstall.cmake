# Install rules: which built targets and files make up what.
#   product        the product folder as build/bin holds it: programs, libraries and data files
#                  of the system; `cmake --install <build> --prefix <folder>` lays it out.
#   driverpackage  the stand-ins the driver-package stand-in carries: box libraries, setupapi,
#                  the bench, the outside chip drivers and their kit, Kestal16Server, HalvikCore (installed
#                  only when asked for with --component).
# Other stand-ins of outside components, test variants and developer tools install nothing.
# Export libraries join the product by themselves (vt_export_library); programs and data files
# are named with vt_install_product.

# A plain `cmake --install <build>` fills a product folder in the build tree, not /usr/local.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/product CACHE PATH
    "The folder cmake --install lays the product out in" FORCE)
endif()

# vt_install(<component> [TARGETS t...] [FILES f...] [DIRECTORIES d...] [DESTINATION sub]
#            [DEPENDS targets...])
# DEPENDS names targets that produce listed FILES or DIRECTORIES, so the payload that carries
# the component is built after them.
function(vt_install component)
  cmake_parse_arguments(A "" "DESTINATION" "TARGETS;FILES;DIRECTORIES;DEPENDS" ${ARGN})
  get_property(sealed GLOBAL PROPERTY VT_INSTALL_SEALED_${component})
  if(sealed)
    message(FATAL_ERROR "vt_install(${component}): the installer's payloads are already "
      "assembled; add this folder before installer/ in VT_FOLDERS")
  endif()
  set(dest .)
  if(A_DESTINATION)
    set(dest ${A_DESTINATION})
  endif()
  set(exclude)
  if(NOT component STREQUAL "product")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  if(A_TARGETS)
    install(TARGETS ${A_TARGETS}
      RUNTIME DESTINATION ${dest} COMPONENT ${component} ${exclude}
      LIBRARY DESTINATION ${dest} COMPONENT ${component} ${exclude})
  endif()
  if(A_FILES)
    install(FILES ${A_FILES} DESTINATION ${dest} COMPONENT ${component} ${exclude})
  endif()
  if(A_DIRECTORIES)
    install(DIRECTORY ${A_DIRECTORIES} DESTINATION ${dest} COMPONENT ${component} ${exclude})
  endif()
  set_property(GLOBAL APPEND PROPERTY VT_INSTALL_DEPENDS_${component}
    ${A_TARGETS} ${A_FILES} ${A_DEPENDS})
endfunction()

# vt_install_product([TARGETS ...] [FILES ...] [DIRECTORIES ...] [DESTINATION sub] [DEPENDS ...])
function(vt_install_product)
  vt_install(product ${ARGN})
endfunction()

# What a payload carrying <component> must be rebuilt after; seals the component.
function(vt_install_dependencies component out)
  set_property(GLOBAL PROPERTY VT_INSTALL_SEALED_${component} TRUE)
  get_property(deps GLOBAL PROPERTY VT_INSTALL_DEPENDS_${component})
  set(${out} ${deps} PARENT_SCOPE)
endfunction()
