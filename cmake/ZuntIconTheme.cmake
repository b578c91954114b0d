# Installs the Material icons of assets/icons into a bundle as the symbolic icon theme "material":
# <out>/material/index.theme and <out>/material/scalable/actions/<name>-symbolic.svg. The suffix
# makes GTK recolour each icon from the CSS colour of the widget that shows it.
# Run as: cmake -DSOURCE=<assets/icons> -DOUT=<bundle/assets/icons> -P ZuntIconTheme.cmake
set(theme ${OUT}/material)
file(REMOVE_RECURSE ${theme})
file(MAKE_DIRECTORY ${theme}/scalable/actions)
file(GLOB icons ${SOURCE}/*.svg)
foreach(icon ${icons})
  get_filename_component(name ${icon} NAME_WE)
  file(COPY_FILE ${icon} ${theme}/scalable/actions/${name}-symbolic.svg)
endforeach()
file(COPY_FILE ${SOURCE}/LICENSE ${theme}/LICENSE)
file(WRITE ${theme}/index.theme
"[Icon Theme]
Name=material
Comment=Material icons (Apache License 2.0)
Directories=scalable/actions

[scalable/actions]
Size=24
MinSize=8
MaxSize=512
Type=Scalable
Context=Actions
")
