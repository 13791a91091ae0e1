'use strict';
// A local SMTP server for the tests: TLS from the first byte, XOAUTH2 accepted for one known
// token. Every connection, sign-in attempt and message is appended as one JSON line to the
// --record file; a message is written there before the server accepts it, so a client that got
// its "250" can read it at once.
//
//   node smtp_peer.js --port N --cert leaf.pem --key leaf.key --token TOKEN --record out.jsonl
//                     [--mode normal|silent] [--token-check URL]
//
// In "silent" mode the server completes the TLS handshake and then never greets. With
// --token-check URL, a token is also accepted when that address (a Google user-information
// endpoint on loopback) answers 200 to it as a bearer token, as Gmail asks Google.

const fs = require('fs');
const { SMTPServer } = require('smtp-server');
const { simpleParser } = require('mailparser');

function parseArguments(argv) {
  const options = { mode: 'normal' };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    options[key] = argv[i + 1];
  }
  for (const required of ['port', 'cert', 'key', 'token', 'record']) {
    if (!options[required]) {
      console.error(`missing --${required}`);
      process.exit(2);
    }
  }
  return options;
}

const options = parseArguments(process.argv);

function record(entry) {
  fs.appendFileSync(options.record, JSON.stringify(entry) + '\n');
}

function addressesOf(field) {
  if (!field) return [];
  const groups = Array.isArray(field) ? field : [field];
  return groups.flatMap((group) => group.value.map((a) => ({ name: a.name, address: a.address })));
}

async function tokenChecksOut(token) {
  if (!options['token-check'] || !token) return false;
  if (!/^http:\/\/127\.0\.0\.1:[0-9]+\//.test(options['token-check'])) return false;
  try {
    const reply = await fetch(options['token-check'], {
      headers: { Authorization: `Bearer ${token}` },
    });
    return reply.status === 200;
  } catch (error) {
    return false;
  }
}

const server = new SMTPServer({
  secure: true,
  cert: fs.readFileSync(options.cert),
  key: fs.readFileSync(options.key),
  name: 'smtp-peer.test',
  authMethods: ['XOAUTH2'],
  disableReverseLookup: true,
  logger: false,
  onConnect(session, callback) {
    record({ event: 'connect' });
    if (options.mode === 'silent') return; // never greet
    callback();
  },
  async onAuth(auth, session, callback) {
    const accepted =
      auth.method === 'XOAUTH2' &&
      (auth.accessToken === options.token || (await tokenChecksOut(auth.accessToken)));
    record({ event: 'auth', method: auth.method, username: auth.username, accepted });
    if (accepted) return callback(null, { user: auth.username });
    callback(null, { data: { status: '401', schemes: 'bearer', scope: 'https://mail.google.com/' } });
  },
  onData(stream, session, callback) {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', async () => {
      const raw = Buffer.concat(chunks);
      try {
        const parsed = await simpleParser(raw, { skipHtmlToText: true, skipTextToHtml: true });
        record({
          event: 'message',
          user: session.user,
          envelope: {
            mailFrom: session.envelope.mailFrom.address,
            rcptTo: session.envelope.rcptTo.map((r) => r.address),
          },
          raw: raw.toString('utf8'),
          headerLines: parsed.headerLines.map((h) => ({ key: h.key, line: h.line })),
          subject: parsed.subject,
          from: addressesOf(parsed.from),
          to: addressesOf(parsed.to),
          messageId: parsed.messageId,
          date: parsed.date ? parsed.date.toISOString() : null,
          text: parsed.text,
          html: parsed.html,
          attachments: parsed.attachments.length,
        });
        callback();
      } catch (error) {
        record({ event: 'unparsable', error: String(error), raw: raw.toString('utf8') });
        callback(new Error('unparsable message'));
      }
    });
  },
});

server.on('error', (error) => record({ event: 'error', error: String(error.message || error) }));

server.listen(Number(options.port), '127.0.0.1', () => {
  console.log(`SMTP peer listening on 127.0.0.1:${options.port}`);
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}
