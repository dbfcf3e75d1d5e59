; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows setup program, made by scripts/build-windows with NSIS:
;   makensis -DVERSION=1.0.0 -DSTAGE=<the zip's folder> -DFILES=<files.nsh>
;            -DOUTFILE=<setup.exe> [-DICON=<file.ico>] installer.nsi
; FILES defines the macros InstallFiles and RemoveFiles: each file of the stage by
; name, so the uninstaller removes exactly what was installed and nothing of the user's.
; A 64-bit setup program for a 64-bit program: Program Files and the registry's own
; view, no WOW64 redirection. /S installs (and uninstalls) silently, /D=DIR chooses
; the folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\firechronicle"
!include "${FILES}"

Name "firechronicle ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\firechronicle"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
BrandingText "firechronicle ${VERSION}"
!ifdef ICON
Icon "${ICON}"
UninstallIcon "${ICON}"
!endif
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "firechronicle"
VIAddVersionKey "FileDescription" "firechronicle setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

LicenseData "${STAGE}/LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "firechronicle"
  SetShellVarContext all
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\firechronicle.lnk" "$INSTDIR\firechronicle.exe" "" "$INSTDIR\firechronicle.exe" 0 \
    SW_SHOWNORMAL "" "Plays the demo in a window with sound"
  WriteRegStr HKLM "${KEY}" "DisplayName" "firechronicle"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "firechronicle developers"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\firechronicle.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\firechronicle.lnk"
  !insertmacro RemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when nothing else is left in it
  DeleteRegKey HKLM "${KEY}"
SectionEnd
