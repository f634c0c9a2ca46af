// Makes a new update-signing key pair. Prints the public half in the form the updater settings carry
// (Base64 of a two-line public-key file: a comment line and the key line) and writes the secret half to
// the file named on the command line, readable by its owner only. Never commit the secret file.
//
//   node src/app/tools/make-update-key.mjs SECRET_FILE
//
// Key line layout: Base64 of "Ed" (the signature algorithm), the 8-byte key id, the 32-byte Ed25519
// public key. The comment line names the key id in hex, most significant byte first.
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';

const secretPath = process.argv[2];
if (!secretPath) {
  console.error('usage: make-update-key.mjs SECRET_FILE');
  process.exit(2);
}

const { publicKey, privateKey } = generateKeyPairSync('ed25519');
const rawPublic = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
const keyId = randomBytes(8);
const keyIdHex = Buffer.from(keyId).reverse().toString('hex').toUpperCase();

const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, rawPublic]).toString('base64');
const file = `untrusted comment: minisign public key ${keyIdHex}\n${keyLine}\n`;

writeFileSync(
  secretPath,
  `key id ${keyIdHex}\n` + privateKey.export({ format: 'pem', type: 'pkcs8' }),
  { mode: 0o600, flag: 'wx' },
);
console.log(Buffer.from(file).toString('base64'));
