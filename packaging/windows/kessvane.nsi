; The Windows installer. makensis -DVERSION=x.y.z -DDIST=<folder with the programs and DLLs>
;   -DOUTFILE=<setup.exe>
; A 64-bit installer for the 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
!include "MUI2.nsh"

Name "Kessvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kessvane"
InstallDirRegKey HKLM "Software\Kessvane" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kessvane"
!define SHCNE_ASSOCCHANGED 0x08000000

; A container opens Kessvane with its path, as the desktop entry does elsewhere. Windows looks
; extensions up without regard to letter case, so ".vqel" also covers ".VQEL" and ".Vqel".
!macro Associate EXT PROGID DESCRIPTION
  WriteRegStr HKLM "Software\Classes\${EXT}" "" "${PROGID}"
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\Kessvane.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\Kessvane.exe" "%1"'
!macroend

!macro Dissociate EXT PROGID
  ReadRegStr $0 HKLM "Software\Classes\${EXT}" ""
  StrCmp $0 "${PROGID}" 0 +2
    DeleteRegKey HKLM "Software\Classes\${EXT}"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
!macroend

Section "Kessvane"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${DIST}/*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "Software\Kessvane" "InstallDir" "$INSTDIR"

  CreateDirectory "$SMPROGRAMS\Kessvane"
  CreateShortcut "$SMPROGRAMS\Kessvane\Kessvane.lnk" "$INSTDIR\Kessvane.exe"

  !insertmacro Associate ".vqel" "Kessvane.vqel" "Kessvane パスワード暗号化ファイル"
  !insertmacro Associate ".rqel" "Kessvane.rqel" "Kessvane RSA 暗号化ファイル"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kessvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kessvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Takes away the programs, the entries and the associations; the user's data folder
; (%APPDATA%\Kessvane: keys, settings, trusted keys) stays where it is.
Section "Uninstall"
  SetRegView 64
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kessvane\Kessvane.lnk"
  RMDir "$SMPROGRAMS\Kessvane"
  !insertmacro Dissociate ".vqel" "Kessvane.vqel"
  !insertmacro Dissociate ".rqel" "Kessvane.rqel"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Kessvane"
SectionEnd
