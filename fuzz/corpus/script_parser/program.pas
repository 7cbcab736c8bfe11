program P;
var a: array of Integer; s: string; i: Integer;
begin
  SetLength(a, 3);
  for i := 0 to 2 do a[i] := i * 2;
  s := Copy('hello', 2, 3) + #13#10;
  try raise Exception.Create(s); except on E: Exception do WriteLn(E.Message); end;
  case i of 1..3: WriteLn(1); else WriteLn(2); end;
end.
