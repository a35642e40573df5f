// Browsers offer their own digests only over HTTPS.

const BLOCK_SIZE = 64;

const rotate = (word, bits) => (word << bits) | (word >>> (32 - bits));

/** For each twenty rounds: the function of three words, and the constant. */
const STAGES = [
  [(b, c, d) => (b & c) | (~b & d), 0x5a827999],
  [(b, c, d) => b ^ c ^ d, 0x6ed9eba1],
  [(b, c, d) => (b & c) | (b & d) | (c & d), 0x8f1bbcdc],
  [(b, c, d) => b ^ c ^ d, 0xca62c1d6],
];

function pad(bytes) {
  const padded = new Uint8Array(Math.ceil((bytes.length + 9) / BLOCK_SIZE) * BLOCK_SIZE);
  padded.set(bytes);
  padded[bytes.length] = 0x80;
  const view = new DataView(padded.buffer);
  view.setBigUint64(padded.length - 8, BigInt(bytes.length) * 8n);
  return view;
}

function compress(state, message, offset) {
  const words = [];
  let [a, b, c, d, e] = state;
  for (let round = 0; round < 80; ++round) {
    words[round] =
      round < 16
        ? message.getInt32(offset + 4 * round)
        : rotate(words[round - 3] ^ words[round - 8] ^ words[round - 14] ^ words[round - 16], 1);
    const [mix, constant] = STAGES[Math.floor(round / 20)];
    [a, b, c, d, e] = [(rotate(a, 5) + mix(b, c, d) + e + constant + words[round]) | 0, a, rotate(b, 30), c, d];
  }
  return [a, b, c, d, e].map((word, index) => (state[index] + word) >>> 0);
}

/** The SHA-1 digest (RFC 3174) of the text in UTF-8, as 40 upper-case hexadecimal digits. */
export function sha1(text) {
  const message = pad(new TextEncoder().encode(text));
  let state = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0];
  for (let offset = 0; offset < message.byteLength; offset += BLOCK_SIZE) state = compress(state, message, offset);
  return state
    .map((word) => word.toString(16).padStart(8, "0"))
    .join("")
    .toUpperCase();
}
