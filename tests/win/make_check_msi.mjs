// Builds the small MSI that win_msi_install_tests installs with the real msiexec:
// one file, payload.bin (the text below and then every byte 0x00–0xFF), into
// "<Program Files>\Quillmere Install Check". Its product and component codes are
// fixed, so the test can tell exactly what it installed.
//
//   node make_check_msi.mjs <wixl> <output.msi>
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [wixl, output] = process.argv.slice(2);
if (!wixl || !output) {
  console.error('usage: node make_check_msi.mjs <wixl> <output.msi>');
  process.exit(2);
}

// The test computes the same bytes on its side (msi_install_test.cpp).
const payload = Buffer.concat([
  Buffer.from('Quillmere install check\r\n', 'ascii'),
  Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
]);

const work = fs.mkdtempSync(path.join(path.dirname(path.resolve(output)), '.check-msi-'));
try {
  fs.writeFileSync(path.join(work, 'payload.bin'), payload);
  fs.writeFileSync(path.join(work, 'check.wxs'), `<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="5B8E2F4A-3C71-4D09-A6E2-7F1B0C9D4E31" Name="Quillmere Install Check" Language="1033"
           Version="1.0.0" Manufacturer="Quillmere tests" UpgradeCode="6C1F0B0E-5A0D-4C55-9E47-2B7C7A1D0E01">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine" />
    <Media Id="1" Cabinet="payload.cab" EmbedCab="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Quillmere Install Check">
          <Component Id="Payload" Guid="3F2A9C41-7B6E-4D2A-8C1F-5E0A9B7D6C21" Win64="yes">
            <File Id="PayloadFile" Name="payload.bin" Source="payload.bin" KeyPath="yes" />
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1">
      <ComponentRef Id="Payload" />
    </Feature>
  </Product>
</Wix>
`);
  const made = spawnSync(wixl, ['-a', 'x64', '-o', path.resolve(output), 'check.wxs'], { cwd: work, stdio: 'inherit' });
  if (made.error) throw made.error;
  if (made.status !== 0) process.exit(made.status ?? 1);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
